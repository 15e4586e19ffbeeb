// qcow2 (versions 2 and 3) and the older qcow, the disk of QEMU, through libqcow: clusters
// allocated as written, compressed clusters, and a backing qcow image for clusters the image
// does not hold. An encrypted image is refused: the program has no key to give.
#include <libqcow.h>

#include "platform/disk/library_disk.h"

namespace {

// Adapts libqcow's C functions to the static members that HasSignature and OpenLibraryDisk expect
// of their template argument. Calls that yield a status or a byte count pass the library's value
// on unchanged, so judging it is left to the caller; Prepare alone judges for itself and raises a
// failure. Images are opened for reading only.
struct Qcow {
  using Handle = libqcow_file_t;
  using Error = libqcow_error_t;
  using State = int;

  static int CheckSignature(const char* path, Error** error) {
    return libqcow_check_file_signature(path, error);
  }
  static int Initialize(Handle** handle, Error** error) {
    return libqcow_file_initialize(handle, error);
  }
  static int Open(Handle* handle, const char* path, Error** error) {
    return libqcow_file_open(handle, path, LIBQCOW_OPEN_READ, error);
  }
  static State Prepare(Handle* handle, const std::string&) {
    LibraryError<Qcow> error;
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    // The method starts as "none", so the return value has to be tested as well: a failed query
    // would otherwise pass for an unencrypted image. A failed query and a real encryption method
    // both end in failure 57.
    if (libqcow_file_get_encryption_method(handle, &method, error.Slot()) != 1 ||
        method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
      RaiseFailure(57, "OpenDisk");
    }
    return 0;
  }
  static void Release(State) {}
  static int Close(Handle* handle, Error** error) { return libqcow_file_close(handle, error); }
  static int Free(Handle** handle, Error** error) { return libqcow_file_free(handle, error); }
  static void FreeError(Error** error) { libqcow_error_free(error); }
  // libqcow answers 1 with the size, 0 when the image names no backing file, and -1 on error.
  static int ParentNameSize(Handle* handle, size_t* size, Error** error) {
    return libqcow_file_get_utf8_backing_filename_size(handle, size, error);
  }
  static int ParentName(Handle* handle, uint8_t* name, size_t size, Error** error) {
    return libqcow_file_get_utf8_backing_filename(handle, name, size, error);
  }
  static int SetParent(Handle* handle, Handle* parent, Error** error) {
    return libqcow_file_set_parent_file(handle, parent, error);
  }
  static int MediaSize(Handle* handle, uint64_t* size, Error** error) {
    return libqcow_file_get_media_size(handle, size, error);
  }
  static ssize_t ReadAt(Handle* handle, unsigned char* buffer, size_t count, off64_t offset,
                        Error** error) {
    return libqcow_file_read_buffer_at_offset(handle, buffer, count, offset, error);
  }
};

}  // namespace

// OpenVirtualDisk asks this first; false sends it on to the VMDK and VHD checks.
bool IsQcowFile(const std::string& hostPath) { return HasSignature<Qcow>(hostPath); }

std::unique_ptr<VirtualDisk> OpenQcowDisk(const std::string& hostPath, int parentDepth) {
  return OpenLibraryDisk<Qcow>(hostPath, parentDepth);
}
