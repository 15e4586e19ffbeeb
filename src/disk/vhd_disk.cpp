// VHD, the disk of Virtual PC, 86Box, PCem and DOSBox-X: fixed (the raw disk and a footer),
// dynamic (blocks allocated as written, the rest reads as zeros) and differencing (blocks
// not written read from the parent VHD the footer's locators name), through libvhdi.
#include <libvhdi.h>

#include "disk/library_disk.h"
#include "disk/shared_library.h"

namespace {

// Fits libvhdi to the template code shared by the library-backed disk formats. A table of the
// library's functions is filled once, on first use; the Vhdi struct forwards to it through static
// members of fixed names, and the two public functions at the end hand that struct to the
// templates. Load() has to succeed before any other member of Vhdi is used, because Api()
// dereferences the table pointer without a test.
struct VhdiFunctions {
  KX_LIBRARY_FUNCTION(libvhdi_check_file_signature);
  KX_LIBRARY_FUNCTION(libvhdi_file_initialize);
  KX_LIBRARY_FUNCTION(libvhdi_file_open);
  KX_LIBRARY_FUNCTION(libvhdi_file_close);
  KX_LIBRARY_FUNCTION(libvhdi_file_free);
  KX_LIBRARY_FUNCTION(libvhdi_error_free);
  KX_LIBRARY_FUNCTION(libvhdi_file_get_disk_type);
  KX_LIBRARY_FUNCTION(libvhdi_file_get_utf8_parent_filename_size);
  KX_LIBRARY_FUNCTION(libvhdi_file_get_utf8_parent_filename);
  KX_LIBRARY_FUNCTION(libvhdi_file_set_parent_file);
  KX_LIBRARY_FUNCTION(libvhdi_file_get_media_size);
  KX_LIBRARY_FUNCTION(libvhdi_file_read_buffer_at_offset);
};

// libvhdi, loaded on the first VHD; nullptr when it is not installed.
const VhdiFunctions* LoadVhdi() {
  // Runs once for the whole process and keeps a failure as well as a success: libvhdi installed
  // after a failed first try is not noticed until the program restarts.
  static const VhdiFunctions* const loaded = []() -> const VhdiFunctions* {
    void* library = OpenSharedLibrary("libvhdi.so.1");
    if (library == nullptr) return nullptr;
    // Static, so that the pointer returned below stays valid after the lambda ends.
    static VhdiFunctions table;
    // One missing function makes the whole library count as absent, so a partly filled table never
    // gets out. A function added to the struct needs its line here too.
    bool found = KX_RESOLVE(library, table, libvhdi_check_file_signature) &&
                 KX_RESOLVE(library, table, libvhdi_file_initialize) &&
                 KX_RESOLVE(library, table, libvhdi_file_open) &&
                 KX_RESOLVE(library, table, libvhdi_file_close) &&
                 KX_RESOLVE(library, table, libvhdi_file_free) &&
                 KX_RESOLVE(library, table, libvhdi_error_free) &&
                 KX_RESOLVE(library, table, libvhdi_file_get_disk_type) &&
                 KX_RESOLVE(library, table, libvhdi_file_get_utf8_parent_filename_size) &&
                 KX_RESOLVE(library, table, libvhdi_file_get_utf8_parent_filename) &&
                 KX_RESOLVE(library, table, libvhdi_file_set_parent_file) &&
                 KX_RESOLVE(library, table, libvhdi_file_get_media_size) &&
                 KX_RESOLVE(library, table, libvhdi_file_read_buffer_at_offset);
    return found ? &table : nullptr;
  }();
  return loaded;
}

// The table of a loaded libvhdi: only called after Load() has said yes.
const VhdiFunctions& Api() { return *LoadVhdi(); }

// Has the same member names and parameters as the Vmdk struct, so a change to this interface
// concerns both. State is a mere int, as a VHD keeps nothing beside its handle.
struct Vhdi {
  using Handle = libvhdi_file_t;
  using Error = libvhdi_error_t;
  using State = int;

  static bool Load() { return LoadVhdi() != nullptr; }

  static int CheckSignature(const char* path, Error** error) {
    return Api().libvhdi_check_file_signature(path, error);
  }
  static int Initialize(Handle** handle, Error** error) {
    return Api().libvhdi_file_initialize(handle, error);
  }
  static int OpenImage(Handle* handle, const std::string& path, State&, Error** error) {
    return Api().libvhdi_file_open(handle, path.c_str(), LIBVHDI_OPEN_READ, error);
  }
  // Nothing to do between opening and reading: unlike a VMDK, there are no separate extent files
  // to find.
  static void Prepare(Handle*, const std::string&, const std::string&, State&) {}
  static void Release(State) {}
  static int Close(Handle* handle, Error** error) {
    return Api().libvhdi_file_close(handle, error);
  }
  static int Free(Handle** handle, Error** error) { return Api().libvhdi_file_free(handle, error); }
  static void FreeError(Error** error) { Api().libvhdi_error_free(error); }
  static int ParentNameSize(Handle* handle, size_t* size, Error** error) {
    // Only a differencing disk has a parent; the others may carry a stale name.
    uint32_t type = 0;
    // Any result but 1 becomes -1, so that a failed query is not taken for the 0 that means "no
    // parent".
    if (Api().libvhdi_file_get_disk_type(handle, &type, error) != 1) return -1;
    // Leaves *size unset, so the result must be looked at first.
    if (type != LIBVHDI_DISK_TYPE_DIFFERENTIAL) return 0;
    return Api().libvhdi_file_get_utf8_parent_filename_size(handle, size, error);
  }
  static int ParentName(Handle* handle, uint8_t* name, size_t size, Error** error) {
    return Api().libvhdi_file_get_utf8_parent_filename(handle, name, size, error);
  }
  // Blocks the child has not written are read through this parent handle, so it must stay open as
  // long as the child is read.
  static int SetParent(Handle* handle, Handle* parent, Error** error) {
    return Api().libvhdi_file_set_parent_file(handle, parent, error);
  }
  static int MediaSize(Handle* handle, uint64_t* size, Error** error) {
    return Api().libvhdi_file_get_media_size(handle, size, error);
  }
  // Returns the number of bytes read, or -1. The count can fall short of the request, while
  // VirtualDisk::Read promises all or failure 57, so the caller has to compare it.
  static ssize_t ReadAt(Handle* handle, unsigned char* buffer, size_t count, off64_t offset,
                        Error** error) {
    return Api().libvhdi_file_read_buffer_at_offset(handle, buffer, count, offset, error);
  }
};

}  // namespace

bool IsVhdFile(const std::string& hostPath) { return HasSignature<Vhdi>(hostPath); }

std::unique_ptr<VirtualDisk> OpenVhdDisk(const std::string& hostPath, int parentDepth) {
  return OpenLibraryDisk<Vhdi>(hostPath, parentDepth);
}
