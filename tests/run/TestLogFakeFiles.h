#pragma once
// A file system for the log writer held in memory, with a disk that fills up,
// writes, syncs and cuts that fail on demand, and a folder that can vanish or
// have its files renamed, removed or replaced behind the writer's back.

#include "run/TestLogFiles.h"
#include "support/DFileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

struct FakeNode {
  std::string Data;
  uint64_t Inode = 0;
};

struct FakeLogDisk {
  std::map<std::string, std::shared_ptr<FakeNode>> Names;
  // Names the look misses but creation finds taken (a link that leads
  // nowhere, or one made between the look and the creation).
  std::set<std::string> Hidden;
  int64_t Capacity = -1;   // bytes all files may hold together; -1: no limit
  int WriteError = 0;      // every write fails with it, writing nothing
  int SyncError = 0;       // every sync of a file fails with it
  int FolderSyncError = 0; // every sync of the folder fails with it
  int TruncateError = 0;   // every cut fails with it
  bool FolderGone = false; // the folder is not there: nothing found, nothing created
  uint64_t NextInode = 1;
  int Creations = 0;

  int64_t Used() const {
    int64_t used = 0;
    for (const auto &[name, node] : Names)
      used += static_cast<int64_t>(node->Data.size());
    return used;
  }
  std::string Text(const std::string &name) const {
    const auto it = Names.find(name);
    return it == Names.end() ? std::string("(missing)") : it->second->Data;
  }
  void Put(const std::string &name, const std::string &data) {
    Names[name] = std::make_shared<FakeNode>(FakeNode{data, NextInode++});
  }
  void Rename(const std::string &from, const std::string &to) {
    Names[to] = Names.at(from);
    Names.erase(from);
  }
  // The folder is gone and a new, empty one may come in its place.
  void Vanish() {
    Names.clear();
    FolderGone = true;
  }
};

class FakeLogFile : public TLogFile {
public:
  FakeLogFile(FakeLogDisk &disk, std::string name, std::shared_ptr<FakeNode> node)
      : Disk(disk), FileName(std::move(name)), Node(std::move(node)) {}

  const std::string &Name() const override { return FileName; }
  int64_t Size() override { return static_cast<int64_t>(Node->Data.size()); }

  int64_t WriteAt(int64_t offset, const std::string &bytes) override {
    if (Disk.WriteError != 0) {
      Error = Disk.WriteError;
      return 0;
    }
    std::string &data = Node->Data;
    if (data.size() < static_cast<size_t>(offset))
      data.resize(static_cast<size_t>(offset), '\0');
    int64_t room = static_cast<int64_t>(bytes.size());
    if (Disk.Capacity >= 0) {
      const int64_t grows = offset + room - static_cast<int64_t>(data.size());
      const int64_t free = Disk.Capacity - Disk.Used();
      if (grows > free)
        room -= grows - std::max<int64_t>(free, 0);
    }
    room = std::max<int64_t>(room, 0);
    data.replace(static_cast<size_t>(offset), static_cast<size_t>(room), bytes, 0,
                 static_cast<size_t>(room));
    if (room < static_cast<int64_t>(bytes.size()))
      Error = ENOSPC;
    return room;
  }

  bool Truncate(int64_t length) override {
    if (Disk.TruncateError != 0)
      return Fail(Disk.TruncateError);
    Node->Data.resize(static_cast<size_t>(length), '\0');
    return true;
  }
  bool Sync() override { return Disk.SyncError == 0 || Fail(Disk.SyncError); }
  std::optional<TLogFileId> Id() override { return TLogFileId{1, Node->Inode}; }
  int LastError() const override { return Error; }

private:
  bool Fail(int error) {
    Error = error;
    return false;
  }
  FakeLogDisk &Disk;
  std::string FileName;
  std::shared_ptr<FakeNode> Node;
  int Error = 0;
};

class FakeLogFiles : public TLogFiles {
public:
  explicit FakeLogFiles(FakeLogDisk &disk) : Disk(disk) {}

  bool Exists(const std::string &name) override { return Disk.Names.count(name) != 0; }

  std::unique_ptr<TLogFile> CreateNew(const std::string &name) override {
    const int error = Disk.FolderGone                                     ? ENOENT
                      : Disk.Names.count(name) || Disk.Hidden.count(name) ? EEXIST
                                                                          : 0;
    if (error != 0)
      throw EFOpenError("Cannot create file " + name + ", error " + std::to_string(error) + ": " +
                            std::strerror(error),
                        error);
    ++Disk.Creations;
    Disk.Put(name, std::string());
    return std::make_unique<FakeLogFile>(Disk, name, Disk.Names.at(name));
  }

  std::optional<TLogFileId> IdAt(const std::string &name) override {
    const auto it = Disk.Names.find(name);
    if (it == Disk.Names.end())
      return std::nullopt;
    return TLogFileId{1, it->second->Inode};
  }

  int SyncFolder() override { return Disk.FolderSyncError; }

private:
  FakeLogDisk &Disk;
};
