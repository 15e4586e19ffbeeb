// Runs whose standard output is no terminal, as from cron or a script: nothing is drawn while
// the program works, and at its end the final screen's rows 1 to 24 are printed as plain text,
// without the empty rows at its end.
#include <gtest/gtest.h>

#include "site.h"

namespace e2e {
namespace {

// Runs the program through pipes and compares the plain text it prints with an expected screen.
// The second argument of RunWithPipes is the input a run gets: a space answers the installation
// prompt, an empty text means the input ends at once. Row 25 of every expected screen is filled
// with question marks, as the transcript stops at row 24. The exit code is 0 in all five tests, so
// the text and the files left behind tell the outcomes apart.
TEST(Transcript, VerificationPrintsTheFinalScreen) {
  Site site;
  site.Install();
  PipeResult run = RunWithPipes(site.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(0, run.status.code);
  EXPECT_TRUE(TranscriptShows(run.output, Fixture("verified_screen.txt").Put(25, 1, std::string(80, '?'))));
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

TEST(Transcript, FirstRunWithASpaceTypedInstallsAndVerifies) {
  Site site;
  PipeResult run = RunWithPipes(site.Options(), " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(0, run.status.code);
  EXPECT_TRUE(TranscriptShows(run.output, Fixture("verified_screen.txt").Put(25, 1, std::string(80, '?'))));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
  EXPECT_TRUE(site.IsReadOnly("KX-SHW.EXE"));
}

TEST(Transcript, FirstRunWithInputClosedAbortsTheInstallation) {
  Site site;
  // Nothing is installed yet, so the program asks first, and the end of its input counts as the
  // user's refusal.
  PipeResult run = RunWithPipes(site.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(0, run.status.code);
  ExpectedScreen aborted(1, 25);
  aborted.Put(23, 1, "Automatic installation aborted by user!").Put(25, 1, std::string(80, '?'));
  EXPECT_TRUE(TranscriptShows(run.output, aborted));
  EXPECT_FALSE(site.Has("KX-DAT.DAT"));
  EXPECT_FALSE(site.IsReadOnly("KX-SHW.EXE"));
}

TEST(Transcript, AlarmIsInTheTranscriptAndTheFlagIsLeft) {
  Site site;
  site.Install();
  // The change comes after the installation, so the recorded data still describe the old byte and
  // row 12 must show the alarm.
  site.Drive().ChangeFileByte("IO.SYS", PlainByteAt(site.Drive().Read("IO.SYS"), 20000));
  PipeResult run = RunWithPipes(site.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(0, run.status.code) << "a batch file learns of a difference only from the flag";
  ExpectedScreen expected = Fixture("verified_screen.txt").Put(12, 52, kCorruptedHere).Put(25, 1, std::string(80, '?'));
  EXPECT_TRUE(TranscriptShows(run.output, expected));
  ASSERT_TRUE(site.Has("KX_FLAG"));
  EXPECT_EQ("", site.Read("KX_FLAG"));
}

TEST(Transcript, FailureLineIsTheLastThingPrinted) {
  Site site;
  ProgramOptions options = site.Options();
  // Only the working directory is moved; the program path stays as it was, so the run starts and
  // then refuses.
  options.workingDirectory = site.Root().string();
  PipeResult run = RunWithPipes(options, "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(0, run.status.code);
  ExpectedScreen expected(1, 25);
  expected.Put(23, 1, "KESTAVORNILEX is not in the current directory! Program aborted!").Put(25, 1, std::string(80, '?'));
  EXPECT_TRUE(TranscriptShows(run.output, expected));
}

}  // namespace
}  // namespace e2e
