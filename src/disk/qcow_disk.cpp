// qcow2 (versions 2 and 3) and the older qcow, the disk of QEMU, through libqcow: clusters
// allocated as written, compressed clusters, and a backing qcow image for clusters the image
// does not hold. An encrypted image is refused: the program has no key to give.
#include <fcntl.h>
#include <libbfio.h>
// Debian's libqcow holds the handle opening, but its header declares it only where libqcow
// was built against a separate libbfio.
#define LIBQCOW_HAVE_BFIO 1
#include <libqcow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk/library_disk.h"
#include "disk/shared_library.h"

namespace {

// libqcow and the copy of libbfio inside it, which is the one libqcow reads our file handle
// with: the handle is made and freed by that copy, found through libqcow itself. (That copy
// has no error functions of its own to export: its calls here take no error object.)
struct QcowFunctions {
  KX_LIBRARY_FUNCTION(libqcow_check_file_signature);
  KX_LIBRARY_FUNCTION(libqcow_file_initialize);
  KX_LIBRARY_FUNCTION(libqcow_file_open_file_io_handle);
  KX_LIBRARY_FUNCTION(libqcow_file_get_encryption_method);
  KX_LIBRARY_FUNCTION(libqcow_file_close);
  KX_LIBRARY_FUNCTION(libqcow_file_free);
  KX_LIBRARY_FUNCTION(libqcow_error_free);
  KX_LIBRARY_FUNCTION(libqcow_file_get_utf8_backing_filename_size);
  KX_LIBRARY_FUNCTION(libqcow_file_get_utf8_backing_filename);
  KX_LIBRARY_FUNCTION(libqcow_file_set_parent_file);
  KX_LIBRARY_FUNCTION(libqcow_file_get_media_size);
  KX_LIBRARY_FUNCTION(libqcow_file_read_buffer_at_offset);
  KX_LIBRARY_FUNCTION(libbfio_handle_initialize);
  KX_LIBRARY_FUNCTION(libbfio_handle_free);
};

// libqcow, loaded on the first qcow image; nullptr when it is not installed.
const QcowFunctions* LoadQcow() {
  static const QcowFunctions* const loaded = []() -> const QcowFunctions* {
    void* library = OpenSharedLibrary("libqcow.so.1");
    if (library == nullptr) return nullptr;
    static QcowFunctions table;
    bool found =
        KX_RESOLVE(library, table, libqcow_check_file_signature) &&
        KX_RESOLVE(library, table, libqcow_file_initialize) &&
        KX_RESOLVE(library, table, libqcow_file_open_file_io_handle) &&
        KX_RESOLVE(library, table, libqcow_file_get_encryption_method) &&
        KX_RESOLVE(library, table, libqcow_file_close) &&
        KX_RESOLVE(library, table, libqcow_file_free) &&
        KX_RESOLVE(library, table, libqcow_error_free) &&
        KX_RESOLVE(library, table, libqcow_file_get_utf8_backing_filename_size) &&
        KX_RESOLVE(library, table, libqcow_file_get_utf8_backing_filename) &&
        KX_RESOLVE(library, table, libqcow_file_set_parent_file) &&
        KX_RESOLVE(library, table, libqcow_file_get_media_size) &&
        KX_RESOLVE(library, table, libqcow_file_read_buffer_at_offset) &&
        KX_RESOLVE(library, table, libbfio_handle_initialize) &&
        KX_RESOLVE(library, table, libbfio_handle_free);
    return found ? &table : nullptr;
  }();
  return loaded;
}

// The table of a loaded libqcow: only called after Load() has said yes.
const QcowFunctions& Api() { return *LoadQcow(); }

// libqcow (20201213) sizes its buffer for a cluster by what the file has left from the
// cluster's offset and then copies a whole cluster out of it: a file cut short inside a data
// cluster, or a damaged table pointing a cluster at an offset close to the end, would overrun
// the heap. So libqcow reads the file through a handle of our own that shows it as QEMU does:
// the bytes after the end of the file, up to the next cluster boundary, read as zeros; and it
// gives the file a length far beyond that, so that every buffer is a whole cluster, while a
// read that reaches past the boundary fails. The cluster size is the one header field needed
// for that: 2^cluster_bits, 32 bits big-endian at 20 (versions 2 and 3), one byte at 32
// (version 1). The handle only reads, at the offsets libqcow seeks to.
constexpr uint64_t kShownBytes = uint64_t{1} << 50;

struct PaddedFile {
  int fd = -1;
  uint64_t size = 0;    // the file's own length
  uint64_t padded = 0;  // up to the next cluster boundary
  uint64_t position = 0;
};

uint64_t ClusterBytes(int fd) {
  unsigned char header[36] = {};
  if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 0;
  uint32_t version = uint32_t{header[4]} << 24 | uint32_t{header[5]} << 16 |
                     uint32_t{header[6]} << 8 | header[7];
  uint32_t bits = version == 1 ? header[32]
                               : (uint32_t{header[20]} << 24 | uint32_t{header[21]} << 16 |
                                  uint32_t{header[22]} << 8 | header[23]);
  if (bits < 9 || bits > 21) return 0;  // QEMU's own limits
  return uint64_t{1} << bits;
}

PaddedFile* AsFile(intptr_t* handle) { return reinterpret_cast<PaddedFile*>(handle); }

int FreeBfioHandle(intptr_t** handle, libbfio_error_t**) {
  PaddedFile* file = AsFile(*handle);
  if (file->fd >= 0) close(file->fd);
  delete file;
  *handle = nullptr;
  return 1;
}

int CloneBfioHandle(intptr_t** destination, intptr_t* source, libbfio_error_t**) {
  auto* copy = new PaddedFile(*AsFile(source));
  copy->fd = fcntl(AsFile(source)->fd, F_DUPFD_CLOEXEC, 0);
  if (copy->fd < 0) {
    delete copy;
    return -1;
  }
  *destination = reinterpret_cast<intptr_t*>(copy);
  return 1;
}

int OpenBfioHandle(intptr_t*, int accessFlags, libbfio_error_t**) {
  return (accessFlags & LIBBFIO_ACCESS_FLAG_WRITE) != 0 ? -1 : 1;
}

int CloseBfioHandle(intptr_t*, libbfio_error_t**) { return 0; }

ssize_t ReadBfioHandle(intptr_t* handle, uint8_t* buffer, size_t count, libbfio_error_t**) {
  PaddedFile* file = AsFile(handle);
  if (file->position > file->padded || count > file->padded - file->position) return -1;
  size_t done = 0;
  while (done < count && file->position + done < file->size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, file->size - file->position - done));
    ssize_t got = pread(file->fd, buffer + done, want, static_cast<off_t>(file->position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    done += static_cast<size_t>(got);
  }
  std::memset(buffer + done, 0, count - done);
  file->position += count;
  return static_cast<ssize_t>(count);
}

ssize_t WriteBfioHandle(intptr_t*, const uint8_t*, size_t, libbfio_error_t**) { return -1; }

off64_t SeekBfioHandle(intptr_t* handle, off64_t offset, int whence, libbfio_error_t**) {
  PaddedFile* file = AsFile(handle);
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(file->position)
                 : whence == SEEK_END ? static_cast<int64_t>(kShownBytes)
                                      : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if (offset < -base) return -1;
  file->position = static_cast<uint64_t>(base + offset);
  return static_cast<off64_t>(file->position);
}

int BfioHandleExists(intptr_t*, libbfio_error_t**) { return 1; }
int BfioHandleIsOpen(intptr_t*, libbfio_error_t**) { return 1; }

int BfioHandleSize(intptr_t* handle, size64_t* size, libbfio_error_t**) {
  *size = std::max(kShownBytes, AsFile(handle)->padded);
  return 1;
}

// The handle libqcow reads the image through; nullptr when the file cannot be opened or has
// no valid cluster size.
libbfio_handle_t* OpenPaddedFile(const std::string& hostPath) {
  HostDescriptor opened = OpenDriveFile(hostPath);
  if (!opened) return nullptr;
  struct stat info {};
  if (fstat(opened.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const uint64_t cluster = ClusterBytes(opened.Get());
  if (cluster == 0) return nullptr;
  const int fd = opened.Release();
  auto* file = new PaddedFile{fd, static_cast<uint64_t>(info.st_size), 0, 0};
  file->padded = (file->size + cluster - 1) / cluster * cluster;
  libbfio_handle_t* handle = nullptr;
  if (Api().libbfio_handle_initialize(&handle, reinterpret_cast<intptr_t*>(file), FreeBfioHandle,
                                      CloneBfioHandle, OpenBfioHandle, CloseBfioHandle,
                                      ReadBfioHandle, WriteBfioHandle, SeekBfioHandle,
                                      BfioHandleExists, BfioHandleIsOpen, BfioHandleSize,
                                      LIBBFIO_FLAG_IO_HANDLE_MANAGED, nullptr) != 1) {
    close(fd);
    delete file;
    return nullptr;
  }
  return handle;
}

struct Qcow {
  using Handle = libqcow_file_t;
  using Error = libqcow_error_t;
  using State = libbfio_handle_t*;  // the padded file, freed after the handle closes

  static bool Load() { return LoadQcow() != nullptr; }

  static int CheckSignature(const char* path, Error** error) {
    return Api().libqcow_check_file_signature(path, error);
  }
  static int Initialize(Handle** handle, Error** error) {
    return Api().libqcow_file_initialize(handle, error);
  }
  static int OpenImage(Handle* handle, const std::string& path, State& file, Error** error) {
    file = OpenPaddedFile(path);
    if (file == nullptr) return -1;
    return Api().libqcow_file_open_file_io_handle(handle, file, LIBQCOW_OPEN_READ, error);
  }
  static void Prepare(Handle* handle, const std::string&, const std::string&, State&) {
    LibraryError<Qcow> error;
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (Api().libqcow_file_get_encryption_method(handle, &method, error.Slot()) != 1 ||
        method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
  }
  static void Release(State file) {
    if (file != nullptr) Api().libbfio_handle_free(&file, nullptr);
  }
  static int Close(Handle* handle, Error** error) {
    return Api().libqcow_file_close(handle, error);
  }
  static int Free(Handle** handle, Error** error) {
    return Api().libqcow_file_free(handle, error);
  }
  static void FreeError(Error** error) { Api().libqcow_error_free(error); }
  static int ParentNameSize(Handle* handle, size_t* size, Error** error) {
    return Api().libqcow_file_get_utf8_backing_filename_size(handle, size, error);
  }
  static int ParentName(Handle* handle, uint8_t* name, size_t size, Error** error) {
    return Api().libqcow_file_get_utf8_backing_filename(handle, name, size, error);
  }
  static int SetParent(Handle* handle, Handle* parent, Error** error) {
    return Api().libqcow_file_set_parent_file(handle, parent, error);
  }
  static int MediaSize(Handle* handle, uint64_t* size, Error** error) {
    return Api().libqcow_file_get_media_size(handle, size, error);
  }
  static ssize_t ReadAt(Handle* handle, unsigned char* buffer, size_t count, off64_t offset,
                        Error** error) {
    return Api().libqcow_file_read_buffer_at_offset(handle, buffer, count, offset, error);
  }
};

}  // namespace

bool IsQcowFile(const std::string& hostPath) { return HasSignature<Qcow>(hostPath); }

std::unique_ptr<VirtualDisk> OpenQcowDisk(const std::string& hostPath, int parentDepth) {
  return OpenLibraryDisk<Qcow>(hostPath, parentDepth);
}
