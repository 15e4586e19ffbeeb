// A virtual disk read through one of the container libraries (libvhdi, libvmdk, libqcow),
// which share one shape: a handle opened read-only by file name, an error object to free
// after every failed call, reads at byte offsets, and a parent (differencing or backing)
// image attached as a handle of the same library. Library describes one of them: its types
// and functions, and what its format needs after opening (Prepare: extent files, refusals);
// State is what the library borrows from us for as long as the handle is open.
// Every file is opened here first (OpenDriveFile: it can never block, and anything but a
// regular file or a block device is refused) and handed to the library under the name of the
// open file, so that the library opens what was checked.
// The libraries keep no program-wide state that is used here; each handle locks itself.
// Library::Load says whether the library is installed (loading it on first use); every other
// function of Library is called only after it has said yes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/failure.h"
#include "disk/container_disks.h"
#include "disk/host_file.h"

// An error object of the library, freed when a later call needs the slot or at the end.
template <typename Library>
class LibraryError {
 public:
  LibraryError() = default;
  LibraryError(const LibraryError&) = delete;
  LibraryError& operator=(const LibraryError&) = delete;
  ~LibraryError() { Clear(); }
  typename Library::Error** Slot() {
    Clear();
    return &error_;
  }

 private:
  void Clear() {
    if (error_ != nullptr) Library::FreeError(&error_);
  }
  typename Library::Error* error_ = nullptr;
};

template <typename Library>
class LibraryDisk final : public VirtualDisk {
 public:
  using Handle = typename Library::Handle;

  explicit LibraryDisk(const std::string& hostPath) : file_(OpenDriveFile(hostPath)) {
    if (!file_) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    const std::string openName = NameOfOpenFile(file_, hostPath);
    LibraryError<Library> error;
    if (Library::Initialize(&handle_, error.Slot()) != 1) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
    if (Library::OpenImage(handle_, openName, state_, error.Slot()) != 1) {
      Library::Free(&handle_, error.Slot());
      Library::Release(state_);
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
    try {
      Library::Prepare(handle_, hostPath, openName, state_);
    } catch (...) {
      Close();
      throw;
    }
  }
  LibraryDisk(const LibraryDisk&) = delete;
  LibraryDisk& operator=(const LibraryDisk&) = delete;
  ~LibraryDisk() override { Close(); }

  Handle* Get() const { return handle_; }

  // The parent's name as the image stores it; empty when it has none.
  std::string ParentName() const {
    LibraryError<Library> error;
    size_t size = 0;
    int found = Library::ParentNameSize(handle_, &size, error.Slot());
    if (found == 0 || (found == 1 && size <= 1)) return {};
    if (found != 1 || size > 65536) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    std::string name(size, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(name.data());
    if (Library::ParentName(handle_, bytes, size, error.Slot()) != 1) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
    name.resize(name.find('\0'));
    return name;
  }

  void AttachParent(std::unique_ptr<LibraryDisk> parent) {
    LibraryError<Library> error;
    if (Library::SetParent(handle_, parent->Get(), error.Slot()) != 1) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
    parent_ = std::move(parent);
  }

  void Ready() {
    LibraryError<Library> error;
    if (Library::MediaSize(handle_, &size_, error.Slot()) != 1) {
      RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    }
  }

  uint64_t Size() const override { return size_; }

  void Read(uint64_t offset, unsigned char* buffer, size_t count) const override {
    if (offset > size_ || count > size_ - offset) RaiseFailure(DosError::DeviceIoError, "ReadDisk");
    LibraryError<Library> error;
    while (count > 0) {
      ssize_t got = Library::ReadAt(handle_, buffer, count, static_cast<off64_t>(offset),
                                    error.Slot());
      if (got <= 0) RaiseFailure(DosError::DeviceIoError, "ReadDisk");
      buffer += got;
      offset += static_cast<uint64_t>(got);
      count -= static_cast<size_t>(got);
    }
  }

 private:
  void Close() {
    LibraryError<Library> error;
    Library::Close(handle_, error.Slot());
    Library::Free(&handle_, error.Slot());
    Library::Release(state_);
  }

  // The destructor closes this image's handle before the parent member goes: a child is
  // always closed before its parent. The file checked at the opening stays open as long as
  // the library may open it again by its name.
  HostDescriptor file_;
  std::unique_ptr<LibraryDisk> parent_;
  Handle* handle_ = nullptr;
  typename Library::State state_{};
  uint64_t size_ = 0;
};

// Opens the image at hostPath and, one after another, the parents it names.
template <typename Library>
std::unique_ptr<LibraryDisk<Library>> OpenLibraryDisk(const std::string& hostPath,
                                                      int parentDepth) {
  if (parentDepth > kMaxParentDepth) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  auto disk = std::make_unique<LibraryDisk<Library>>(hostPath);
  std::string parentName = disk->ParentName();
  if (!parentName.empty()) {
    std::string parentPath = ParentPath(hostPath, parentName);
    if (parentPath.empty()) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
    disk->AttachParent(OpenLibraryDisk<Library>(parentPath, parentDepth + 1));
  }
  disk->Ready();
  return disk;
}

// Whether the library recognises the file by its signature; a file it cannot even look at
// (too short, unreadable) is not of its kind. Asked only of a file that already carries the
// container's signature bytes: a library that is not installed leaves it unreadable.
template <typename Library>
bool HasSignature(const std::string& hostPath) {
  if (!Library::Load()) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  const HostDescriptor file = OpenDriveFile(hostPath);
  if (!file) return false;
  LibraryError<Library> error;
  return Library::CheckSignature(NameOfOpenFile(file, hostPath).c_str(), error.Slot()) == 1;
}
