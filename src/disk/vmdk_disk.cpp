// VMDK, the disk of VMware, through libvmdk: a descriptor (embedded in a monolithic sparse or
// stream-optimised file, or a small text file of its own) and extents holding the data,
// sparse or flat, in one file or split into several; a child image reads what it has not
// written from the parent its descriptor names. The extent of a monolithic file is the file
// itself, whatever it is called now; other extents are found by name beside the descriptor,
// each opened and checked here (it can never block) before libvmdk is given it.
#include <libbfio.h>
#include <libvmdk.h>

#include <string>
#include <vector>

#include "disk/library_disk.h"
#include "disk/shared_library.h"

namespace {

// libvmdk and the libbfio it is linked with: the file pool handed to libvmdk is made by that
// same libbfio (the one libvmdk.so.1 names), never by the copy inside libvhdi or libqcow.
struct VmdkFunctions {
  KX_LIBRARY_FUNCTION(libvmdk_check_file_signature);
  KX_LIBRARY_FUNCTION(libvmdk_handle_initialize);
  KX_LIBRARY_FUNCTION(libvmdk_handle_open);
  KX_LIBRARY_FUNCTION(libvmdk_handle_get_disk_type);
  KX_LIBRARY_FUNCTION(libvmdk_handle_open_extent_data_files_file_io_pool);
  KX_LIBRARY_FUNCTION(libvmdk_handle_get_number_of_extents);
  KX_LIBRARY_FUNCTION(libvmdk_handle_get_extent_descriptor);
  KX_LIBRARY_FUNCTION(libvmdk_extent_descriptor_get_type);
  KX_LIBRARY_FUNCTION(libvmdk_extent_descriptor_get_utf8_filename_size);
  KX_LIBRARY_FUNCTION(libvmdk_extent_descriptor_get_utf8_filename);
  KX_LIBRARY_FUNCTION(libvmdk_extent_descriptor_free);
  KX_LIBRARY_FUNCTION(libvmdk_handle_close);
  KX_LIBRARY_FUNCTION(libvmdk_handle_free);
  KX_LIBRARY_FUNCTION(libvmdk_error_free);
  KX_LIBRARY_FUNCTION(libvmdk_handle_get_utf8_parent_filename_size);
  KX_LIBRARY_FUNCTION(libvmdk_handle_get_utf8_parent_filename);
  KX_LIBRARY_FUNCTION(libvmdk_handle_set_parent_handle);
  KX_LIBRARY_FUNCTION(libvmdk_handle_get_media_size);
  KX_LIBRARY_FUNCTION(libvmdk_handle_read_buffer_at_offset);
  KX_LIBRARY_FUNCTION(libbfio_pool_initialize);
  KX_LIBRARY_FUNCTION(libbfio_file_initialize);
  KX_LIBRARY_FUNCTION(libbfio_file_set_name);
  KX_LIBRARY_FUNCTION(libbfio_pool_append_handle);
  KX_LIBRARY_FUNCTION(libbfio_pool_set_handle);
  KX_LIBRARY_FUNCTION(libbfio_handle_free);
  KX_LIBRARY_FUNCTION(libbfio_pool_free);
};

// libvmdk, loaded on the first VMDK; nullptr when it or its libbfio is not installed.
const VmdkFunctions* LoadVmdk() {
  static const VmdkFunctions* const loaded = []() -> const VmdkFunctions* {
    void* vmdk = OpenSharedLibrary("libvmdk.so.1");
    void* bfio = vmdk == nullptr ? nullptr : OpenSharedLibrary("libbfio.so.1");
    if (bfio == nullptr) return nullptr;
    static VmdkFunctions table;
    bool found =
        KX_RESOLVE(vmdk, table, libvmdk_check_file_signature) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_initialize) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_open) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_get_disk_type) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_open_extent_data_files_file_io_pool) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_get_number_of_extents) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_get_extent_descriptor) &&
        KX_RESOLVE(vmdk, table, libvmdk_extent_descriptor_get_type) &&
        KX_RESOLVE(vmdk, table, libvmdk_extent_descriptor_get_utf8_filename_size) &&
        KX_RESOLVE(vmdk, table, libvmdk_extent_descriptor_get_utf8_filename) &&
        KX_RESOLVE(vmdk, table, libvmdk_extent_descriptor_free) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_close) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_free) &&
        KX_RESOLVE(vmdk, table, libvmdk_error_free) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_get_utf8_parent_filename_size) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_get_utf8_parent_filename) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_set_parent_handle) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_get_media_size) &&
        KX_RESOLVE(vmdk, table, libvmdk_handle_read_buffer_at_offset) &&
        KX_RESOLVE(bfio, table, libbfio_pool_initialize) &&
        KX_RESOLVE(bfio, table, libbfio_file_initialize) &&
        KX_RESOLVE(bfio, table, libbfio_file_set_name) &&
        KX_RESOLVE(bfio, table, libbfio_pool_append_handle) &&
        KX_RESOLVE(bfio, table, libbfio_pool_set_handle) &&
        KX_RESOLVE(bfio, table, libbfio_handle_free) &&
        KX_RESOLVE(bfio, table, libbfio_pool_free);
    return found ? &table : nullptr;
  }();
  return loaded;
}

// The table of a loaded libvmdk: only called after Load() has said yes.
const VmdkFunctions& Api() { return *LoadVmdk(); }

// A file handle of libbfio that opens the file by this name.
libbfio_handle_t* NamedFile(const std::string& name) {
  const VmdkFunctions& bfio = Api();
  libbfio_handle_t* file = nullptr;
  if (bfio.libbfio_file_initialize(&file, nullptr) == 1 &&
      bfio.libbfio_file_set_name(file, name.c_str(), name.size(), nullptr) == 1) {
    return file;
  }
  if (file != nullptr) bfio.libbfio_handle_free(&file, nullptr);
  return nullptr;
}

// The one extent file of a monolithic image, handed to libvmdk as a pool of one file.
libbfio_pool_t* OwnFilePool(const std::string& openName) {
  const VmdkFunctions& bfio = Api();
  libbfio_pool_t* pool = nullptr;
  libbfio_handle_t* file = nullptr;
  int entry = 0;
  bool made = bfio.libbfio_pool_initialize(&pool, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES,
                                           nullptr) == 1 &&
              (file = NamedFile(openName)) != nullptr &&
              bfio.libbfio_pool_append_handle(pool, &entry, file, LIBBFIO_OPEN_READ, nullptr) == 1;
  if (made) return pool;  // the pool owns the file handle now
  if (file != nullptr) bfio.libbfio_handle_free(&file, nullptr);
  if (pool != nullptr) bfio.libbfio_pool_free(&pool, nullptr);
  RaiseFailure(DosError::DeviceIoError, "OpenDisk");
}

// The files libvmdk reads an image's extents from, and the descriptors that keep the very
// files checked open (the pool opens them again by the names of the open files).
struct ExtentFiles {
  libbfio_pool_t* pool = nullptr;
  std::vector<HostDescriptor> opened;
};

// The file name an extent descriptor names; empty for an extent of zeros, which has none.
std::string ExtentFileName(libvmdk_handle_t* handle, int index) {
  const VmdkFunctions& vmdk = Api();
  libvmdk_extent_descriptor_t* extent = nullptr;
  if (vmdk.libvmdk_handle_get_extent_descriptor(handle, index, &extent, nullptr) != 1) {
    RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  }
  int type = 0;
  size_t size = 0;
  std::string name;
  bool named = vmdk.libvmdk_extent_descriptor_get_type(extent, &type, nullptr) == 1;
  if (named && type != LIBVMDK_EXTENT_TYPE_ZERO) {
    named = vmdk.libvmdk_extent_descriptor_get_utf8_filename_size(extent, &size, nullptr) == 1 &&
            size > 1 && size <= 65536;
    name.assign(named ? size : 0, '\0');
    named = named && vmdk.libvmdk_extent_descriptor_get_utf8_filename(
                         extent, reinterpret_cast<uint8_t*>(name.data()), size, nullptr) == 1;
    name.resize(name.find('\0'));
  }
  vmdk.libvmdk_extent_descriptor_free(&extent, nullptr);
  if (!named) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  return name;
}

// Each extent file beside the descriptor, by the last part of the name it gives (as libvmdk
// looks for it), opened and checked, then put in the pool at the extent's place.
void OpenExtentFiles(libvmdk_handle_t* handle, const std::string& folder, ExtentFiles& files) {
  const VmdkFunctions& vmdk = Api();
  int count = 0;
  if (vmdk.libvmdk_handle_get_number_of_extents(handle, &count, nullptr) != 1 || count <= 0 ||
      vmdk.libbfio_pool_initialize(&files.pool, count,
                                   LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES, nullptr) != 1) {
    RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  }
  for (int index = 0; index < count; ++index) {
    const std::string name = ExtentFileName(handle, index);
    if (name.empty()) continue;
    const std::string path = (folder.empty() ? "." : folder) + "/" +
                             name.substr(name.find_last_of('/') + 1);
    HostDescriptor opened = OpenDriveFile(path);
    if (!opened) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    libbfio_handle_t* file = NamedFile(NameOfOpenFile(opened, path));
    if (file == nullptr ||
        vmdk.libbfio_pool_set_handle(files.pool, index, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
      if (file != nullptr) vmdk.libbfio_handle_free(&file, nullptr);
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
    files.opened.push_back(std::move(opened));
  }
}

struct Vmdk {
  using Handle = libvmdk_handle_t;
  using Error = libvmdk_error_t;
  using State = ExtentFiles;  // freed after the handle closes

  static bool Load() { return LoadVmdk() != nullptr; }

  static int CheckSignature(const char* path, Error** error) {
    return Api().libvmdk_check_file_signature(path, error);
  }
  static int Initialize(Handle** handle, Error** error) {
    return Api().libvmdk_handle_initialize(handle, error);
  }
  static int OpenImage(Handle* handle, const std::string& path, State&, Error** error) {
    return Api().libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, error);
  }
  static void Prepare(Handle* handle, const std::string& hostPath, const std::string& openName,
                      State& files) {
    LibraryError<Vmdk> error;
    int type = LIBVMDK_DISK_TYPE_UNDEFINED;
    if (Api().libvmdk_handle_get_disk_type(handle, &type, error.Slot()) != 1) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
    if (type == LIBVMDK_DISK_TYPE_MONOLITHIC_SPARSE ||
        type == LIBVMDK_DISK_TYPE_STREAM_OPTIMIZED) {
      files.pool = OwnFilePool(openName);
    } else {
      OpenExtentFiles(handle, FolderOf(hostPath), files);
    }
    if (Api().libvmdk_handle_open_extent_data_files_file_io_pool(handle, files.pool,
                                                                 error.Slot()) != 1) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
  }
  static void Release(State& files) {
    if (files.pool != nullptr) Api().libbfio_pool_free(&files.pool, nullptr);
    files.opened.clear();
  }
  static int Close(Handle* handle, Error** error) {
    return Api().libvmdk_handle_close(handle, error);
  }
  static int Free(Handle** handle, Error** error) {
    return Api().libvmdk_handle_free(handle, error);
  }
  static void FreeError(Error** error) { Api().libvmdk_error_free(error); }
  static int ParentNameSize(Handle* handle, size_t* size, Error** error) {
    return Api().libvmdk_handle_get_utf8_parent_filename_size(handle, size, error);
  }
  static int ParentName(Handle* handle, uint8_t* name, size_t size, Error** error) {
    return Api().libvmdk_handle_get_utf8_parent_filename(handle, name, size, error);
  }
  static int SetParent(Handle* handle, Handle* parent, Error** error) {
    return Api().libvmdk_handle_set_parent_handle(handle, parent, error);
  }
  static int MediaSize(Handle* handle, uint64_t* size, Error** error) {
    return Api().libvmdk_handle_get_media_size(handle, size, error);
  }
  static ssize_t ReadAt(Handle* handle, unsigned char* buffer, size_t count, off64_t offset,
                        Error** error) {
    return Api().libvmdk_handle_read_buffer_at_offset(handle, buffer, count, offset, error);
  }
};

}  // namespace

bool IsVmdkFile(const std::string& hostPath) { return HasSignature<Vmdk>(hostPath); }

std::unique_ptr<VirtualDisk> OpenVmdkDisk(const std::string& hostPath, int parentDepth) {
  return OpenLibraryDisk<Vmdk>(hostPath, parentDepth);
}
