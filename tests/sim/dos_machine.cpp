#include "dos_machine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "driver/run_sequence.h"
#include "expected.h"
#include "helpers/name_rule.h"

namespace harpfold::sim {
namespace {

constexpr std::size_t index(Operation op) { return static_cast<std::size_t>(op); }

bool isFileRequest(Operation op) {
  return op != Operation::DesignatesFile && op != Operation::SameFile && op != Operation::WriteStandardOutput;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (isSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += upper(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// DOS keeps the first eight characters of a name and three of its
// extension and drops the rest without complaint.
std::string shortenTo83(std::string_view component) {
  const std::size_t dot = component.find('.');
  std::string name{component.substr(0, std::min<std::size_t>(dot, 8))};
  if (dot != std::string_view::npos) {
    name += '.';
    name += component.substr(dot + 1, 3);
  }
  return name;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  return joined;
}

std::string describe(const DeviceFailure& failure) {
  std::string text{problemName(failure.problem)};
  if (failure.sharingOrLockViolation) text += "+sharing";
  return text;
}

// Every service starts here, before its own frame holds anything.
DosMachine& machine(void* self) {
  DosMachine& m = *static_cast<DosMachine*>(self);
  m.stopRunaway();
  return m;
}

}  // namespace

std::string_view operationName(Operation op) {
  switch (op) {
    case Operation::Open: return "open";
    case Operation::Create: return "create";
    case Operation::FileSize: return "fileSize";
    case Operation::ReadAt: return "readAt";
    case Operation::Write: return "write";
    case Operation::EmptyFile: return "emptyFile";
    case Operation::Close: return "close";
    case Operation::DesignatesFile: return "designatesFile";
    case Operation::SameFile: return "sameFile";
    case Operation::WriteStandardOutput: return "writeStandardOutput";
  }
  return "?";
}

std::string_view faultName(Fault fault) {
  if (fault == Fault::None) return "None";
  for (const auto& row : expected::kFaults) {
    if (row.fault == fault) return row.name;
  }
  return "?";
}

std::string_view problemName(DriveProblem problem) {
  for (const auto& row : expected::kDriveProblems) {
    if (row.problem == problem) return row.name;
  }
  return "?";
}

// ---------------------------------------------------------------- setup

DosMachine::Node* DosMachine::Node::find(std::string_view childName) const {
  for (const auto& child : children) {
    if (child->name == childName) return child.get();
  }
  return nullptr;
}

DosMachine::DosMachine() {
  addDrive('C');
  setScreenColumns(80);
}

void DosMachine::addDrive(char letter, DriveOptions options) {
  const char l = upper(letter);
  if (l < 'A' || l > 'Z') throw std::invalid_argument("drive letter");
  auto d = std::make_unique<Drive>();
  d->root.directory = true;
  d->options = std::move(options);
  drives_[static_cast<std::size_t>(l - 'A')] = std::move(d);
}

void DosMachine::removeDrive(char letter) { drives_[static_cast<std::size_t>(upper(letter) - 'A')].reset(); }

DosMachine::Drive* DosMachine::drive(char letter) {
  const char l = upper(letter);
  if (l < 'A' || l > 'Z') return nullptr;
  return drives_[static_cast<std::size_t>(l - 'A')].get();
}

const DosMachine::Drive* DosMachine::drive(char letter) const {
  const char l = upper(letter);
  if (l < 'A' || l > 'Z') return nullptr;
  return drives_[static_cast<std::size_t>(l - 'A')].get();
}

DriveOptions& DosMachine::driveOptions(char letter) {
  Drive* d = drive(letter);
  if (!d) throw std::invalid_argument("no such drive");
  return d->options;
}

void DosMachine::setCurrentDrive(char letter) {
  if (!drive(letter)) throw std::invalid_argument("no such drive");
  currentDrive_ = upper(letter);
}

DosMachine::Node* DosMachine::findPath(std::string_view path, bool wantDirectory) const {
  if (path.size() < 2 || path[1] != ':') throw std::invalid_argument("path needs a drive letter");
  const Drive* d = drive(path[0]);
  if (!d) return nullptr;
  const Node* node = &d->root;
  for (const auto& part : splitComponents(path.substr(2))) {
    if (!node->directory) return nullptr;
    node = node->find(part);
    if (!node) return nullptr;
  }
  if (node->directory != wantDirectory) return nullptr;
  return const_cast<Node*>(node);
}

DosMachine::Node& DosMachine::parentFor(std::string_view path, std::string& leaf) {
  if (path.size() < 2 || path[1] != ':') throw std::invalid_argument("path needs a drive letter");
  Drive* d = drive(path[0]);
  if (!d) throw std::invalid_argument("no such drive");
  auto parts = splitComponents(path.substr(2));
  if (parts.empty()) throw std::invalid_argument("path names the root");
  leaf = parts.back();
  parts.pop_back();
  Node* node = &d->root;
  for (const auto& part : parts) {
    Node* child = node->find(part);
    if (!child) {
      auto made = std::make_unique<Node>();
      made->name = part;
      made->directory = true;
      child = made.get();
      node->children.push_back(std::move(made));
    }
    if (!child->directory) throw std::invalid_argument("a file stands on the path");
    node = child;
  }
  return *node;
}

void DosMachine::setCurrentDirectory(std::string_view path) {
  if (!findPath(path, true)) throw std::invalid_argument("no such directory");
  drive(path[0])->currentDirectory = splitComponents(path.substr(2));
}

void DosMachine::makeDirectory(std::string_view path) {
  std::string leaf;
  Node& parent = parentFor(path, leaf);
  if (Node* existing = parent.find(leaf)) {
    if (!existing->directory) throw std::invalid_argument("a file of that name exists");
    return;
  }
  auto made = std::make_unique<Node>();
  made->name = leaf;
  made->directory = true;
  parent.children.push_back(std::move(made));
}

void DosMachine::putFile(std::string_view path, Bytes content, bool readOnly) {
  std::string leaf;
  Node& parent = parentFor(path, leaf);
  Node* node = parent.find(leaf);
  if (!node) {
    auto made = std::make_unique<Node>();
    made->name = leaf;
    node = made.get();
    parent.children.push_back(std::move(made));
  }
  if (node->directory) throw std::invalid_argument("a directory of that name exists");
  node->data = std::move(content);
  node->readOnly = readOnly;
}

void DosMachine::setReadOnly(std::string_view path, bool readOnly) {
  Node* node = findPath(path, false);
  if (!node) throw std::invalid_argument("no such file");
  node->readOnly = readOnly;
}

void DosMachine::replaceContent(std::string_view path, Bytes content) {
  Node* node = findPath(path, false);
  if (!node) throw std::invalid_argument("no such file");
  node->data = std::move(content);
}

bool DosMachine::fileExists(std::string_view path) const { return findPath(path, false) != nullptr; }

std::optional<Bytes> DosMachine::fileContent(std::string_view path) const {
  const Node* node = findPath(path, false);
  if (!node) return std::nullopt;
  return node->data;
}

std::vector<std::string> DosMachine::listDirectory(std::string_view path) const {
  std::vector<std::string> names;
  if (const Node* dir = findPath(path, true)) {
    for (const auto& child : dir->children) names.push_back(child->name);
  }
  return names;
}

std::uint64_t DosMachine::freeBytes(char letter) const {
  const Drive* d = drive(letter);
  return d ? d->options.freeBytes : 0;
}

void DosMachine::setScreenColumns(int columns) {
  columns_ = columns;
  screen_.assign(kRows, std::string(static_cast<std::size_t>(columns), ' '));
  cursorRow_ = 0;
  cursorColumn_ = 0;
}

void DosMachine::setCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 0, kRows - 1);
  cursorColumn_ = std::clamp(column, 0, columns_ - 1);
}

void DosMachine::setScreenRow(int row, std::string_view text) {
  std::string& line = screen_.at(static_cast<std::size_t>(row));
  line.assign(static_cast<std::size_t>(columns_), ' ');
  line.replace(0, std::min(text.size(), line.size()), text.substr(0, line.size()));
}

std::string DosMachine::screenRow(int row) const {
  std::string line = screen_.at(static_cast<std::size_t>(row));
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<std::string> DosMachine::screenRows() const {
  int last = cursorRow_;
  for (int r = 0; r < kRows; ++r) {
    if (!screenRow(r).empty()) last = std::max(last, r);
  }
  std::vector<std::string> rows;
  for (int r = 0; r <= last; ++r) rows.push_back(screenRow(r));
  return rows;
}

void DosMachine::typeAhead(std::string_view keys) {
  typeAhead_.insert(typeAhead_.end(), keys.begin(), keys.end());
}

void DosMachine::typeDuringWait(std::string_view keys) {
  duringWait_.insert(duringWait_.end(), keys.begin(), keys.end());
}

void DosMachine::failCall(Operation op, int n, Fault fault) {
  injections_.push_back({false, op, n, fault, std::nullopt});
}

void DosMachine::criticalOnCall(Operation op, int n, DeviceFailure failure) {
  injections_.push_back({false, op, n, Fault::None, failure});
}

void DosMachine::failFileCall(int n, Fault fault) {
  injections_.push_back({true, Operation::Open, n, fault, std::nullopt});
}

void DosMachine::criticalOnFileCall(int n, DeviceFailure failure) {
  injections_.push_back({true, Operation::Open, n, Fault::None, failure});
}

void DosMachine::beforeCall(Operation op, int n, std::function<void(DosMachine&)> action) {
  hooks_.push_back({op, n, std::move(action)});
}

std::vector<std::string> DosMachine::openFileNames() const {
  std::vector<std::string> names;
  for (const auto& [handle, file] : files_) {
    names.push_back(file.name + (file.access == Access::ReadOnly ? " (read)" : " (write)"));
  }
  return names;
}

std::string DosMachine::transcript() const {
  std::string all;
  for (const auto& line : events_) {
    all += "  ";
    all += line;
    all += '\n';
  }
  return all;
}

// ------------------------------------------------------------ recording

void DosMachine::event(std::string line) {
  events_.push_back(std::move(line));
  textChannel_.clear();
}

void DosMachine::text(std::string_view channel, std::uint8_t character) {
  if (textChannel_ != channel || events_.empty()) {
    events_.push_back(std::string{channel} + ":");
    textChannel_ = channel;
  }
  expected::escapeInto(events_.back(), character);
}

void DosMachine::problem(std::string what) {
  event("PROBLEM " + what);
  problems_.push_back(std::move(what));
}

std::optional<Fault> DosMachine::enter(Operation op, std::int32_t handle, std::uint64_t offset) {
  const int call = ++calls_[index(op)];
  const bool fileRequest = isFileRequest(op);
  if (fileRequest) ++fileCalls_;
  if (status_) problem(std::string{operationName(op)} + " after the process ended");
  for (auto& hook : hooks_) {
    if (hook.op == op && hook.n == call && hook.action) {
      auto action = std::move(hook.action);
      hook.action = nullptr;
      action(*this);
    }
  }
  for (const auto& injection : injections_) {
    const bool hit = injection.anyFileCall ? fileRequest && injection.n == fileCalls_
                                           : injection.op == op && injection.n == call;
    if (!hit) continue;
    FiredFault fired{op,          call,   fileRequest ? fileCalls_ : 0,
                     Fault::None, handle, Access::ReadOnly,
                     offset,      0,      writeHandleOpen()};
    if (auto it = files_.find(handle); it != files_.end()) {
      fired.access = it->second.access;
      fired.position = it->second.position;
    }
    fired.returned = injection.critical ? critical(*injection.critical) : injection.fault;
    fired_.push_back(fired);
    event("INJECTED " + std::string{faultName(fired.returned)} + " into " + std::string{operationName(op)} +
          " #" + std::to_string(call));
    return fired.returned;
  }
  return std::nullopt;
}

Fault DosMachine::critical(const DeviceFailure& failure) {
  if (!handler_.decide) {
    problem("critical error " + describe(failure) +
            " with no handler installed: the system would have asked Abort, Retry, Fail");
    criticals_.push_back({failure, Fault::DriveFailure});
    return Fault::DriveFailure;
  }
  event("critical " + describe(failure));
  const Fault decided = handler_.decide(handler_.context, failure);
  criticals_.push_back({failure, decided});
  event("critical decided " + std::string{faultName(decided)});
  return decided;
}

bool DosMachine::writeHandleOpen() const {
  return std::any_of(files_.begin(), files_.end(),
                     [](const auto& item) { return item.second.access == Access::WriteOnly; });
}

// --------------------------------------------------------------- names

DosMachine::Located DosMachine::locate(std::string_view name) {
  Located at;
  const DriveSplit split = splitDrive(name);
  const char letter = split.drive != 0 ? split.drive : currentDrive_;
  at.drive = letter;
  Drive* d = drive(letter);
  if (!d) {
    // A relative name needs the missing drive's current directory.
    const bool absolute = !split.rest.empty() && isSeparator(split.rest[0]);
    at.fault = absolute ? Fault::PathNotFound : Fault::NoSuchDrive;
    return at;
  }
  const std::string root{letter, ':', '\\'};
  const std::string currentDirectory = join(d->currentDirectory);
  std::array<char, 512> buffer{};
  const Resolution resolution =
      resolveFileName(split.rest, root, currentDirectory, NameRules{NameSpace::Dos, 129, 0, '\\'}, buffer);
  if (resolution.verdict == NameVerdict::BadFileName) {
    at.fault = Fault::BadFileName;
    return at;
  }
  if (d->options.failure) {
    at.critical = d->options.failure;
    return at;
  }
  std::vector<std::string> parts;
  for (const auto& part : splitComponents(resolution.completed.substr(root.size()))) {
    parts.push_back(shortenTo83(part));
  }
  at.completed = root + join(parts);
  Node* node = &d->root;
  if (parts.empty()) {
    at.node = node;
    return at;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Node* child = node->find(parts[i]);
    if (!child || !child->directory) {
      at.fault = Fault::PathNotFound;
      return at;
    }
    node = child;
  }
  at.parent = node;
  at.leaf = parts.back();
  at.node = node->find(at.leaf);
  return at;
}

DosMachine::OpenFileEntry* DosMachine::entry(FileHandle file, Operation op) {
  auto it = files_.find(file.value);
  if (it == files_.end()) {
    problem(std::string{operationName(op)} + " on handle " + std::to_string(file.value) +
            ", which is not open");
    return nullptr;
  }
  return &it->second;
}

std::int32_t DosMachine::allocateHandle(Node* node, char driveLetter, Access access, std::string name) {
  std::int32_t handle = 5;  // 0 to 4 are the standard handles
  while (files_.count(handle) != 0) ++handle;
  files_[handle] = OpenFileEntry{node, driveLetter, access, 0, name};
  return handle;
}

// ------------------------------------------------------------ services

// As the DOS layer hands it on: the bytes before the carriage return.
std::string_view DosMachine::serveCommandTail() {
  event("commandTail");
  return std::string_view{tail_}.substr(0, tail_.find('\r'));
}

SystemVersion DosMachine::serveSystemVersion() {
  event("version");
  return version_;
}

void DosMachine::serveSetHandler(DeviceFailureHandler handler) {
  handler_ = handler.decide ? handler : DeviceFailureHandler{nullptr, nullptr};
  if (handler.decide) ++handlerInstalls_;
  event(handler.decide ? "handler on" : "handler off");
}

void DosMachine::serveResetDisks() {
  ++resetDisks_;
  event("resetDisks");
}

bool DosMachine::serveBreakChecking() {
  event("breakChecking?");
  return breakChecking_;
}

void DosMachine::serveSetBreakChecking(bool on) {
  breakChecking_ = on;
  breakSets_.push_back(on);
  event(on ? "breakChecking=on" : "breakChecking=off");
}

void DosMachine::serveEndProcess(std::uint8_t status) {
  if (!exitArmed_) std::abort();
  status_ = status;
  event("end " + std::to_string(status));
  exitArmed_ = false;
  std::longjmp(exit_, 1);
}

bool DosMachine::serveIsConsole(StandardHandle handle) {
  const bool input = handle == StandardHandle::Input;
  event(input ? "isConsole(input)" : "isConsole(output)");
  return (input ? stdin_ : stdout_) == Stream::Console;
}

void DosMachine::appendRedirected(std::uint8_t character) {
  if (redirected_.size() < stdoutCapacity_) redirected_ += static_cast<char>(character);
}

void DosMachine::serveWriteStandardOutput(std::span<const std::uint8_t> bytes) {
  if (enter(Operation::WriteStandardOutput)) {
    event("stdout write of " + std::to_string(bytes.size()) + " bytes lost");
    return;
  }
  if (stdout_ == Stream::Console) {
    problem("standard output written through the file services while it is the console");
  }
  for (std::uint8_t b : bytes) {
    text("stdout", b);
    if (stdout_ == Stream::File) appendRedirected(b);
    if (stdout_ == Stream::Console) teletype(b);
  }
}

void DosMachine::serveDirectConsoleOutput(std::uint8_t character) {
  text("direct", character);
  switch (stdout_) {
    case Stream::File: appendRedirected(character); break;
    case Stream::Device: break;
    case Stream::Console: teletype(character); break;
  }
}

void DosMachine::serveFlushKeyboardAndReadKey() {
  ++keyWaits_;
  keysDiscarded_ += typeAhead_.size();
  typeAhead_.clear();
  if (stdin_ != Stream::Console) problem("key wait while standard input is redirected");
  if (duringWait_.empty()) {
    problem("waited for a key that nobody types: the program would hang");
    return;
  }
  duringWait_.pop_front();
  event("key read");
}

bool DosMachine::serveConsoleIsOwn() {
  event(consoleOwn_ ? "consoleIsOwn: yes" : "consoleIsOwn: no");
  return consoleOwn_;
}

std::uint32_t DosMachine::serveScreenColumns() {
  event("screenColumns");
  return static_cast<std::uint32_t>(columns_);
}

std::uint32_t DosMachine::serveCursorColumn() {
  event("cursorColumn");
  return static_cast<std::uint32_t>(cursorColumn_ + 1);
}

void DosMachine::nextRow() {
  if (cursorRow_ < kRows - 1) {
    ++cursorRow_;
    return;
  }
  screen_.erase(screen_.begin());
  screen_.push_back(std::string(static_cast<std::size_t>(columns_), ' '));
}

void DosMachine::showAtCursor(std::uint8_t character) {
  screen_[static_cast<std::size_t>(cursorRow_)][static_cast<std::size_t>(cursorColumn_)] =
      static_cast<char>(character);
}

// The BIOS teletype: what direct console output does on the screen.
void DosMachine::teletype(std::uint8_t character) {
  switch (character) {
    case 0x0D: cursorColumn_ = 0; return;
    case 0x0A: nextRow(); return;
    case 0x07: ++beeps_; return;
    default: break;
  }
  showAtCursor(character);
  if (++cursorColumn_ >= columns_) {
    cursorColumn_ = 0;
    nextRow();
  }
}

void DosMachine::serveScreenShow(std::uint8_t character) {
  text("screen", character);
  if (stdout_ != Stream::Console) problem("screen written while standard output is redirected");
  showAtCursor(character);
  if (cursorColumn_ < columns_ - 1) ++cursorColumn_;
}

void DosMachine::serveScreenLineEnd() {
  event("screenLineEnd");
  if (stdout_ != Stream::Console) problem("screen written while standard output is redirected");
  cursorColumn_ = 0;
  nextRow();
}

OpenResult DosMachine::serveOpen(std::string_view name, Access access) {
  const std::string what =
      "open " + std::string{name} + (access == Access::ReadOnly ? " for reading" : " for writing");
  auto refuse = [&](Fault fault) {
    event(what + " -> " + std::string{faultName(fault)});
    return OpenResult{fault, {-1}};
  };
  if (auto fault = enter(Operation::Open)) return refuse(*fault);
  Located at = locate(name);
  if (at.critical) return refuse(critical(*at.critical));
  if (at.fault != Fault::None) return refuse(at.fault);
  if (!at.node) return refuse(Fault::NoSuchFile);
  if (at.node->directory) return refuse(Fault::AccessDenied);
  if (access == Access::WriteOnly && at.node->readOnly) return refuse(Fault::AccessDenied);
  if (files_.size() >= maxOpenFiles_) return refuse(Fault::AccessDenied);
  if (access == Access::WriteOnly && drive(at.drive)->options.writeProtected) {
    return refuse(critical({DriveProblem::WriteProtected, false}));
  }
  const std::int32_t handle = allocateHandle(at.node, at.drive, access, at.completed);
  openLog_.push_back({at.completed, access, false});
  event(what + " -> handle " + std::to_string(handle) + " (" + at.completed + ")");
  return {Fault::None, {handle}};
}

OpenResult DosMachine::serveCreate(std::string_view name) {
  const std::string what = "create " + std::string{name};
  auto refuse = [&](Fault fault) {
    event(what + " -> " + std::string{faultName(fault)});
    return OpenResult{fault, {-1}};
  };
  if (auto fault = enter(Operation::Create)) return refuse(*fault);
  Located at = locate(name);
  if (at.critical) return refuse(critical(*at.critical));
  if (at.fault != Fault::None) return refuse(at.fault);
  if (!at.parent) return refuse(Fault::AccessDenied);  // the root itself
  if (at.node) {
    // DOS's create would empty it; the core must only create after an open
    // found no file.
    problem("create of " + at.completed + ", which exists");
    return refuse(Fault::AccessDenied);
  }
  Drive& d = *drive(at.drive);
  if (files_.size() >= maxOpenFiles_) return refuse(Fault::AccessDenied);
  if (d.options.writeProtected) return refuse(critical({DriveProblem::WriteProtected, false}));
  if (at.parent->children.size() >= d.options.directoryCapacity) return refuse(Fault::DirectoryFull);
  auto made = std::make_unique<Node>();
  made->name = at.leaf;
  Node* node = made.get();
  at.parent->children.push_back(std::move(made));
  const std::int32_t handle = allocateHandle(node, at.drive, Access::WriteOnly, at.completed);
  openLog_.push_back({at.completed, Access::WriteOnly, true});
  event(what + " -> handle " + std::to_string(handle) + " (" + at.completed + ")");
  return {Fault::None, {handle}};
}

SizeResult DosMachine::serveFileSize(FileHandle file) {
  const std::string what = "fileSize " + std::to_string(file.value);
  auto refuse = [&](Fault fault) {
    event(what + " -> " + std::string{faultName(fault)});
    return SizeResult{fault, 0};
  };
  if (auto fault = enter(Operation::FileSize, file.value)) return refuse(*fault);
  OpenFileEntry* e = entry(file, Operation::FileSize);
  if (!e) return refuse(Fault::AccessDenied);
  if (auto failure = drive(e->drive)->options.failure) return refuse(critical(*failure));
  event(what + " -> " + std::to_string(e->node->data.size()));
  return {Fault::None, e->node->data.size()};
}

TransferResult DosMachine::serveReadAt(FileHandle file, std::uint64_t offset, std::span<std::uint8_t> into) {
  const std::string what = "readAt " + std::to_string(file.value) + " @" + std::to_string(offset) + " x" +
                           std::to_string(into.size());
  auto refuse = [&](Fault fault) {
    event(what + " -> " + std::string{faultName(fault)});
    return TransferResult{fault, 0};
  };
  if (auto fault = enter(Operation::ReadAt, file.value, offset)) return refuse(*fault);
  OpenFileEntry* e = entry(file, Operation::ReadAt);
  if (!e || e->access != Access::ReadOnly) return refuse(Fault::AccessDenied);
  if (auto failure = drive(e->drive)->options.failure) return refuse(critical(*failure));
  const Bytes& data = e->node->data;
  std::size_t count = 0;
  if (offset < data.size()) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), data.size() - offset));
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
  }
  e->position = offset + count;
  event(what + " -> " + std::to_string(count));
  return {Fault::None, count};
}

TransferResult DosMachine::serveWrite(FileHandle file, std::span<const std::uint8_t> bytes) {
  const std::string what = "write " + std::to_string(file.value) + " x" + std::to_string(bytes.size());
  auto refuse = [&](Fault fault) {
    event(what + " -> " + std::string{faultName(fault)});
    return TransferResult{fault, 0};
  };
  if (auto fault = enter(Operation::Write, file.value)) return refuse(*fault);
  OpenFileEntry* e = entry(file, Operation::Write);
  if (!e || e->access != Access::WriteOnly) return refuse(Fault::AccessDenied);
  Drive& d = *drive(e->drive);
  if (d.options.failure) return refuse(critical(*d.options.failure));
  if (d.options.writeProtected) return refuse(critical({DriveProblem::WriteProtected, false}));
  Bytes& data = e->node->data;
  // Overwriting costs nothing; every byte past the end takes a free byte.
  const std::uint64_t end = e->position + bytes.size();
  const std::uint64_t growth =
      end > data.size() ? end - std::max<std::uint64_t>(data.size(), e->position) : 0;
  std::size_t count = bytes.size();
  if (growth > d.options.freeBytes) count -= static_cast<std::size_t>(growth - d.options.freeBytes);
  if (e->position + count > data.size()) {
    const std::uint64_t grown = e->position + count - data.size();
    d.options.freeBytes -= grown;
    data.resize(static_cast<std::size_t>(e->position + count), 0);
  }
  std::copy_n(bytes.begin(), count, data.begin() + static_cast<std::ptrdiff_t>(e->position));
  e->position += count;
  event(what + " -> " + std::to_string(count));
  return {Fault::None, count};
}

Fault DosMachine::serveEmptyFile(FileHandle file) {
  const std::string what = "emptyFile " + std::to_string(file.value);
  auto refuse = [&](Fault fault) {
    event(what + " -> " + std::string{faultName(fault)});
    return fault;
  };
  if (auto fault = enter(Operation::EmptyFile, file.value)) return refuse(*fault);
  OpenFileEntry* e = entry(file, Operation::EmptyFile);
  if (!e || e->access != Access::WriteOnly) return refuse(Fault::AccessDenied);
  Drive& d = *drive(e->drive);
  if (d.options.failure) return refuse(critical(*d.options.failure));
  if (d.options.writeProtected) return refuse(critical({DriveProblem::WriteProtected, false}));
  d.options.freeBytes += e->node->data.size();
  e->node->data.clear();
  e->position = 0;
  event(what);
  return Fault::None;
}

Fault DosMachine::serveClose(FileHandle file) {
  const std::string what = "close " + std::to_string(file.value);
  // A close that fails still gives the handle back, as on every system the
  // core runs on: the caller cannot close it again.
  auto release = [&](Fault fault) {
    files_.erase(file.value);
    event(what + (fault == Fault::None ? std::string{} : " -> " + std::string{faultName(fault)}));
    return fault;
  };
  if (auto fault = enter(Operation::Close, file.value)) return release(*fault);
  OpenFileEntry* e = entry(file, Operation::Close);
  if (!e) return Fault::AccessDenied;
  if (auto failure = drive(e->drive)->options.failure) return release(critical(*failure));
  return release(Fault::None);
}

bool DosMachine::serveDesignatesFile(std::string_view name, FileHandle file) {
  const std::string what = "designatesFile " + std::string{name} + " " + std::to_string(file.value);
  if (enter(Operation::DesignatesFile, file.value)) {
    event(what + " -> cannot tell");
    return false;
  }
  OpenFileEntry* e = entry(file, Operation::DesignatesFile);
  const Located at = locate(name);
  const bool same = e && !at.critical && at.fault == Fault::None && at.node == e->node;
  event(what + (same ? " -> same file" : " -> another file"));
  return same;
}

// The machine knows its files themselves, so it always can tell.
bool DosMachine::serveSameFile(FileHandle a, FileHandle b) {
  const std::string what = "sameFile " + std::to_string(a.value) + " " + std::to_string(b.value);
  if (enter(Operation::SameFile, b.value)) {
    event(what + " -> cannot tell");
    return false;
  }
  OpenFileEntry* first = entry(a, Operation::SameFile);
  OpenFileEntry* second = entry(b, Operation::SameFile);
  const bool same = first && second && first->node == second->node;
  event(what + (same ? " -> same file" : " -> other files"));
  return same;
}

// Called before a request's own frame exists, so that the jump skips no
// destructor of the machine's.
void DosMachine::stopRunaway() {
  if (++requests_ <= kMaxRequests || !exitArmed_) return;
  problem("more than " + std::to_string(kMaxRequests) + " requests: the program seems to loop");
  exitArmed_ = false;
  std::longjmp(exit_, 1);
}

Platform DosMachine::platform() {
  static constexpr DosServices kDosServices{
      .systemVersion = [](void* s) { return machine(s).serveSystemVersion(); },
      .setDeviceFailureHandler = [](void* s, DeviceFailureHandler h) { machine(s).serveSetHandler(h); },
      .resetDisks = [](void* s) { machine(s).serveResetDisks(); },
      .breakChecking = [](void* s) { return machine(s).serveBreakChecking(); },
      .setBreakChecking = [](void* s, bool on) { machine(s).serveSetBreakChecking(on); },
  };
  return Platform{
      .self = this,
      .commandTail = [](void* s) { return machine(s).serveCommandTail(); },
      .endProcess = [](void* s,
                       ExitStatus status) { machine(s).serveEndProcess(static_cast<std::uint8_t>(status)); },
      .isConsole = [](void* s, StandardHandle h) { return machine(s).serveIsConsole(h); },
      .writeStandardOutput = [](void* s,
                                std::span<const std::uint8_t> b) { machine(s).serveWriteStandardOutput(b); },
      .directConsoleOutput = [](void* s, std::uint8_t c) { machine(s).serveDirectConsoleOutput(c); },
      .flushKeyboardAndReadKey = [](void* s) { machine(s).serveFlushKeyboardAndReadKey(); },
      .consoleIsOwn = [](void* s) { return machine(s).serveConsoleIsOwn(); },
      .screenColumns = [](void* s) { return machine(s).serveScreenColumns(); },
      .cursorColumn = [](void* s) { return machine(s).serveCursorColumn(); },
      .screenShow = [](void* s, std::uint8_t c) { machine(s).serveScreenShow(c); },
      .screenLineEnd = [](void* s) { machine(s).serveScreenLineEnd(); },
      .open = [](void* s, std::string_view n, Access a) { return machine(s).serveOpen(n, a); },
      .create = [](void* s, std::string_view n) { return machine(s).serveCreate(n); },
      .fileSize = [](void* s, FileHandle f) { return machine(s).serveFileSize(f); },
      .readAt = [](void* s, FileHandle f, std::uint64_t o,
                   std::span<std::uint8_t> i) { return machine(s).serveReadAt(f, o, i); },
      .write = [](void* s, FileHandle f,
                  std::span<const std::uint8_t> b) { return machine(s).serveWrite(f, b); },
      .emptyFile = [](void* s, FileHandle f) { return machine(s).serveEmptyFile(f); },
      .close = [](void* s, FileHandle f) { return machine(s).serveClose(f); },
      .designatesFile = [](void* s, std::string_view n,
                           FileHandle f) { return machine(s).serveDesignatesFile(n, f); },
      .sameFile = [](void* s, FileHandle a, FileHandle b) { return machine(s).serveSameFile(a, b); },
      .dos = &kDosServices,
  };
}

// ------------------------------------------------------------- harness

namespace {

// Kept apart from `run` so that no local of the caller lives across the
// jump back from endProcess.
void launch(DosMachine& machine, const Platform& platform, Workspace workspace) {
  machine.armExit();
  if (setjmp(machine.exitJump()) == 0) runHarpfold(platform, workspace);
}

}  // namespace

RunResult run(DosMachine& machine, std::size_t copyBytes) {
  if (machine.exitStatus() || !machine.events().empty()) throw std::logic_error("a machine serves one run");
  std::vector<char> names(namesCapacityFor(machine.commandTail().size()));
  std::vector<std::uint8_t> copy(copyBytes);
  const Platform platform = machine.platform();
  launch(machine, platform, Workspace{names, copy});
  RunResult result;
  result.status = machine.exitStatus().value_or(-1);
  result.output = machine.redirectedOutput();
  result.problems = machine.problems();
  return result;
}

}  // namespace harpfold::sim
