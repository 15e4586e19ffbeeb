// kx_seal FILE: appends the self-verification trailer to the linked program, replacing the
// trailer of an earlier seal. The file is rewritten through a temporary file and a rename.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "run/seal.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kx_seal FILE\n";
    return 2;
  }
  const std::string path = argv[1];
  std::string content;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !ReadWholeFile(path, content)) {
    std::cerr << "kx_seal: cannot read " << path << "\n";
    return 1;
  }
  const std::string temporary = path + ".sealing";
  if (!WriteWholeFile(temporary, Sealed(content)) ||
      chmod(temporary.c_str(), status.st_mode & 07777) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::cerr << "kx_seal: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
