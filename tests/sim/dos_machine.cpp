#include "dos_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "driver/names.h"
#include "driver/run_sequence.h"
#include "expected.h"

namespace harpfold::sim {
namespace {

constexpr std::size_t index(Operation op) { return static_cast<std::size_t>(op); }

bool isFileRequest(Operation op) { return op != Operation::WriteStandardOutput; }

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

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The drive's error code in DI, as DOS hands it to the critical-error
// handler, for each kind of problem.
std::uint16_t criticalCode(DriveProblem problem) {
  switch (problem) {
    case DriveProblem::WriteProtected: return 0x00;
    case DriveProblem::UnknownUnit: return 0x01;
    case DriveProblem::NotReady: return 0x02;
    case DriveProblem::UnknownMedia: return 0x07;
    case DriveProblem::WriteFault: return 0x0A;
    case DriveProblem::Other: return 0x0C;  // general failure
  }
  return 0x0C;
}

// The error code a request that failed through the handler returns, and
// the one function 59h then reports.
constexpr std::uint16_t kFailOnCritical = 0x53;
constexpr std::uint16_t kSharingViolation = 0x20;
constexpr std::uint16_t kLockViolation = 0x21;
constexpr std::uint16_t kFirstDriveError = 0x13;  // the critical code's own error

// Where vector 24h points before the program installs its handler.
constexpr dos::FarAddress kSystemHandler{0xF000, 0x24A0};

std::uint8_t high(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t low(std::uint16_t value) { return static_cast<std::uint8_t>(value); }

// Every system call starts here, before its own frame holds anything.
DosMachine& machine(void* self) {
  DosMachine& m = *static_cast<DosMachine*>(self);
  m.stopRunaway();
  return m;
}

}  // namespace

std::string_view operationName(Operation op) {
  switch (op) {
    case Operation::CurrentDirectory: return "currentDirectory";
    case Operation::Open: return "open";
    case Operation::Create: return "create";
    case Operation::Seek: return "seek";
    case Operation::Read: return "read";
    case Operation::Write: return "write";
    case Operation::Close: return "close";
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

Fault faultForDosError(Operation op, std::uint16_t code) {
  if (op == Operation::CurrentDirectory) return Fault::NoSuchDrive;
  for (const DosErrorRow& row : kDosErrors) {
    if (row.code == code) return row.fault;
  }
  return Fault::AccessDenied;
}

std::string dosErrorName(std::uint16_t code) {
  for (const DosErrorRow& row : kDosErrors) {
    if (row.code == code) return "error " + hex(code, 2) + "h " + std::string{row.name};
  }
  return "error " + hex(code, 2) + "h";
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
  setCommandTail("\r");
  layer_.owner = this;
}

void DosMachine::setCommandTail(std::string tail) {
  tail_ = std::move(tail);
  psp_.fill(0);
  const std::size_t length = std::min<std::size_t>(tail_.size(), dos::kTailCapacity);
  std::copy_n(tail_.begin(), length, psp_.begin() + 0x81);
  psp_[0x80] = static_cast<std::uint8_t>(std::min(tail_.find('\r'), length));
}

void DosMachine::addDrive(char letter, DriveOptions options) {
  const char l = upper(letter);
  if (l < 'A' || l > 'Z') throw std::invalid_argument("drive letter");
  auto d = std::make_unique<Drive>();
  d->root.directory = true;
  d->options = options;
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

void DosMachine::failCall(Operation op, int n, std::uint16_t error) {
  injections_.push_back({false, op, n, error, std::nullopt});
}

void DosMachine::criticalOnCall(Operation op, int n, DeviceFailure failure) {
  injections_.push_back({false, op, n, 0, failure});
}

void DosMachine::failFileCall(int n, std::uint16_t error) {
  injections_.push_back({true, Operation::Open, n, error, std::nullopt});
}

void DosMachine::criticalOnFileCall(int n, DeviceFailure failure) {
  injections_.push_back({true, Operation::Open, n, 0, failure});
}

void DosMachine::beforeCall(Operation op, int n, std::function<void(DosMachine&)> action) {
  hooks_.push_back({op, n, std::move(action)});
}

std::optional<Fault> DosMachine::firedFault() const {
  if (fired_.empty()) return std::nullopt;
  const FiredFault& f = fired_.front();
  if (!f.critical) return faultForDosError(f.op, f.error);
  for (const CriticalError& c : criticals_) {
    if (c.decided) return c.decided;
  }
  return std::nullopt;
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

bool DosMachine::enter(Operation op, dos::Registers& r, std::int32_t handle, std::uint64_t offset,
                       std::size_t count) {
  const int call = ++calls_[index(op)];
  const bool fileRequest = isFileRequest(op);
  if (fileRequest) ++fileCalls_;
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
    FiredFault fired{op,
                     call,
                     fileRequest ? fileCalls_ : 0,
                     injection.error,
                     injection.critical,
                     handle,
                     Access::ReadOnly,
                     offset,
                     count,
                     writeHandleOpen()};
    if (auto it = files_.find(handle); it != files_.end()) fired.access = it->second.access;
    fired_.push_back(fired);
    event("INJECTED " +
          (injection.critical ? "critical " + describe(*injection.critical) : dosErrorName(injection.error)) +
          " into " + std::string{operationName(op)} + " #" + std::to_string(call));
    return injection.critical ? critical(*injection.critical, r) : refuse(r, injection.error);
  }
  return false;
}

bool DosMachine::refuse(dos::Registers& r, std::uint16_t error) {
  r.ax = error;
  extendedError_ = error;
  return true;
}

// DOS calls vector 24h; the program's handler records the code and fails
// the request, which then returns with the carry set.
bool DosMachine::critical(const DeviceFailure& failure, dos::Registers& r) {
  const std::uint16_t code = criticalCode(failure.problem);
  criticals_.push_back({failure, std::nullopt});
  // Another program's lock on a range of bytes stops a read or a write; its
  // hold on the whole file stops the rest.
  const bool onBytes = function_ == 0x3F || function_ == 0x40;
  extendedError_ = failure.sharingOrLockViolation ? (onBytes ? kLockViolation : kSharingViolation)
                                                  : static_cast<std::uint16_t>(kFirstDriveError + code);
  if (!handlerInstalled_) {
    problem("critical error " + describe(failure) +
            " with no handler installed: the system would have asked Abort, Retry, Fail");
    r.ax = kFailOnCritical;
    return true;
  }
  event("critical " + describe(failure));
  criticalState_.code = code;
  criticalState_.seen = 1;
  // A handler that cannot answer "fail" returns to the program's INT 21h
  // with the registers DOS saved: AX as the program set it.
  if (handlerCanFail_) r.ax = kFailOnCritical;
  return true;
}

// The core's answer, asked by the DOS layer; recorded on its way back.
Fault DosMachine::decide(const DeviceFailure& failure) {
  const Fault decided = coreHandler_.decide(coreHandler_.context, failure);
  if (criticals_.empty() || criticals_.back().decided) {
    problem("the DOS layer asked for a decision on a critical error the machine did not report");
  } else {
    criticals_.back().decided = decided;
    // Before version 3 there is no extended error information to tell a
    // sharing violation by.
    const DeviceFailure& reported = criticals_.back().failure;
    const bool sharingKnown = version_.major >= 3;
    if (reported.problem != failure.problem ||
        (sharingKnown ? reported.sharingOrLockViolation : false) != failure.sharingOrLockViolation) {
      problem("the DOS layer read the critical error " + describe(criticals_.back().failure) + " as " +
              describe(failure));
    }
  }
  event("critical decided " + std::string{faultName(decided)});
  return decided;
}

bool DosMachine::writeHandleOpen() const {
  return std::any_of(files_.begin(), files_.end(),
                     [](const auto& item) { return item.second.access == Access::WriteOnly; });
}

// --------------------------------------------------------------- names

// DOS takes the names the DOS layer has completed: a drive, its root, the
// path. It shortens each component to 8.3 itself.
DosMachine::Located DosMachine::locate(std::string_view name) {
  Located at;
  if (name.size() < 3 || name[1] != ':' || name[2] != '\\' || upper(name[0]) < 'A' || upper(name[0]) > 'Z') {
    problem("the name " + std::string{name} + " reached DOS uncompleted");
    at.error = 0x03;
    return at;
  }
  if (name.find_first_of("*?/") != std::string_view::npos) {
    problem("the name " + std::string{name} + " reached DOS with a wildcard or a slash");
  }
  const char letter = upper(name[0]);
  at.drive = letter;
  Drive* d = drive(letter);
  if (!d) {
    at.error = 0x03;
    return at;
  }
  std::vector<std::string> parts;
  for (const auto& part : splitComponents(name.substr(3))) parts.push_back(shortenTo83(part));
  const std::string root{letter, ':', '\\'};
  at.completed = root + join(parts);
  Node* node = &d->root;
  if (parts.empty()) {
    at.node = node;
    return at;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Node* child = node->find(parts[i]);
    if (!child || !child->directory) {
      at.error = 0x03;
      return at;
    }
    node = child;
  }
  at.parent = node;
  at.leaf = parts.back();
  at.node = node->find(at.leaf);
  return at;
}

DosMachine::OpenFileEntry* DosMachine::entry(std::uint16_t handle, std::string_view request) {
  auto it = files_.find(handle);
  if (it == files_.end()) {
    problem(std::string{request} + " on handle " + std::to_string(handle) + ", which is not open");
    return nullptr;
  }
  return &it->second;
}

std::uint16_t DosMachine::allocateHandle(Node* node, char driveLetter, Access access, std::string name) {
  std::uint16_t handle = 5;  // 0 to 4 are the standard handles
  while (files_.count(handle) != 0) ++handle;
  files_[handle] = OpenFileEntry{node, driveLetter, access, 0, std::move(name)};
  return handle;
}

// ------------------------------------------------------------ INT 21h

bool DosMachine::serveDos(dos::Registers& r, void* memory) {
  const std::uint8_t function = high(r.ax);
  function_ = function;
  ++functionCalls_[function];
  if (status_) problem("function " + hex(function, 2) + "h after the process ended");
  switch (function) {
    case 0x06: serveDirectConsoleOutput(low(r.dx)); return false;
    case 0x0C:
      if (low(r.ax) != 0x07) problem("function 0Ch with AL=" + hex(low(r.ax), 2) + "h");
      serveFlushKeyboardAndReadKey();
      return false;
    case 0x0D:
      ++resetDisks_;
      event("resetDisks");
      return false;
    case 0x19: r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | (currentDrive_ - 'A')); return false;
    case 0x30:
      event("version");
      r.ax = static_cast<std::uint16_t>(version_.major | (version_.minor << 8));
      r.bx = 0;
      r.cx = 0;
      return false;
    case 0x33:
      if (low(r.ax) == 0x00) {
        event("breakChecking?");
        r.dx = static_cast<std::uint16_t>((r.dx & 0xFF00) | (breakChecking_ ? 1 : 0));
      } else if (low(r.ax) == 0x01) {
        breakChecking_ = low(r.dx) != 0;
        breakSets_.push_back(breakChecking_);
        event(breakChecking_ ? "breakChecking=on" : "breakChecking=off");
      } else {
        problem("function 33h with AL=" + hex(low(r.ax), 2) + "h");
      }
      return false;
    case 0x3C: return serveCreate(r, static_cast<const char*>(memory));
    case 0x3D: return serveOpen(r, static_cast<const char*>(memory));
    case 0x3E: return serveClose(r);
    case 0x3F: return serveRead(r, static_cast<std::uint8_t*>(memory));
    case 0x40:
      if (r.bx == 1) return serveStandardOutput(r, static_cast<const std::uint8_t*>(memory));
      return serveWrite(r, static_cast<const std::uint8_t*>(memory));
    case 0x42: return serveSeek(r);
    case 0x44: return serveDeviceInformation(r);
    case 0x47: return serveCurrentDirectory(r, static_cast<char*>(memory));
    case 0x4C: return serveEndProcess(low(r.ax));
    case 0x59:
      if (version_.major < 3) problem("function 59h on a system before version 3.0");
      r.ax = extendedError_;
      return false;
    default: problem("function " + hex(function, 2) + "h, which this machine does not know"); return true;
  }
}

bool DosMachine::serveEndProcess(std::uint8_t status) {
  if (version_.major < 2) {
    problem("function 4Ch, which DOS " + std::to_string(version_.major) + " does not have");
    return true;
  }
  status_ = status;
  event("end " + std::to_string(status));
  return false;
}

void DosMachine::serveTerminate() {
  if (status_) problem("INT 20h after the process ended");
  status_ = 0;
  event("end (INT 20h)");
}

// The console device reports bit 7 (a device) with bit 0 (its input) and
// bit 1 (its output); NUL reports bit 7 and bit 2; a file, its drive.
bool DosMachine::serveDeviceInformation(dos::Registers& r) {
  if (low(r.ax) != 0x00 || r.bx > 1) {
    problem("function 44h for AL=" + hex(low(r.ax), 2) + "h, handle " + std::to_string(r.bx));
    return refuse(r, 0x01);
  }
  const bool input = r.bx == 0;
  event(input ? "isConsole(input)" : "isConsole(output)");
  switch (input ? stdin_ : stdout_) {
    case Stream::Console: r.dx = 0x80 | 0x03; break;
    case Stream::Device: r.dx = 0x80 | 0x04; break;
    case Stream::File: r.dx = static_cast<std::uint16_t>(currentDrive_ - 'A'); break;
  }
  return false;
}

void DosMachine::appendRedirected(std::uint8_t character) {
  if (redirected_.size() < stdoutCapacity_) redirected_ += static_cast<char>(character);
}

bool DosMachine::serveStandardOutput(dos::Registers& r, const std::uint8_t* bytes) {
  const std::size_t count = r.cx;
  if (enter(Operation::WriteStandardOutput, r, 1, 0, count)) {
    event("stdout write of " + std::to_string(count) + " bytes lost");
    return true;
  }
  if (stdout_ == Stream::Console) {
    problem("standard output written through the file functions while it is the console");
  }
  for (std::size_t i = 0; i < count; ++i) {
    text("stdout", bytes[i]);
    if (stdout_ == Stream::File) appendRedirected(bytes[i]);
    if (stdout_ == Stream::Console) teletype(bytes[i]);
  }
  r.ax = static_cast<std::uint16_t>(count);
  return false;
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

// Mode 0 reads, 1 writes; the sharing bits (70h) are taken and ignored.
bool DosMachine::serveOpen(dos::Registers& r, const char* name) {
  const std::uint8_t mode = low(r.ax) & 0x07;
  const Access access = mode == 1 ? Access::WriteOnly : Access::ReadOnly;
  if (mode > 1) problem("open with access mode " + std::to_string(mode));
  const std::string what =
      "open " + std::string{name} + (access == Access::ReadOnly ? " for reading" : " for writing");
  auto fail = [&](std::uint16_t error) {
    event(what + " -> " + dosErrorName(error));
    return refuse(r, error);
  };
  if (enter(Operation::Open, r)) return true;
  Located at = locate(name);
  if (at.error != 0) return fail(at.error);
  Drive& d = *drive(at.drive);
  if (d.options.failure) return critical(*d.options.failure, r);
  if (!at.node) return fail(0x02);
  if (at.node->directory) return fail(0x05);
  if (access == Access::WriteOnly && at.node->readOnly) return fail(0x05);
  if (files_.size() >= maxOpenFiles_) return fail(0x04);
  if (access == Access::WriteOnly && d.options.writeProtected) {
    return critical({DriveProblem::WriteProtected, false}, r);
  }
  const std::uint16_t handle = allocateHandle(at.node, at.drive, access, at.completed);
  openLog_.push_back({at.completed, access, false});
  event(what + " -> handle " + std::to_string(handle) + " (" + at.completed + ")");
  r.ax = handle;
  return false;
}

bool DosMachine::serveCreate(dos::Registers& r, const char* name) {
  const std::string what = "create " + std::string{name};
  auto fail = [&](std::uint16_t error) {
    event(what + " -> " + dosErrorName(error));
    return refuse(r, error);
  };
  if (r.cx != 0) problem("create with attributes " + hex(r.cx, 2) + "h");
  if (enter(Operation::Create, r)) return true;
  Located at = locate(name);
  if (at.error != 0) return fail(at.error);
  Drive& d = *drive(at.drive);
  if (d.options.failure) return critical(*d.options.failure, r);
  if (!at.parent) return fail(0x05);  // the root itself
  if (at.node) {
    // DOS's create would empty it; the program must only create after an
    // open found no file.
    problem("create of " + at.completed + ", which exists");
    return fail(0x05);
  }
  if (files_.size() >= maxOpenFiles_) return fail(0x04);
  if (d.options.writeProtected) return critical({DriveProblem::WriteProtected, false}, r);
  // A full directory refuses like any other creation, as DOS does.
  if (at.parent->children.size() >= d.options.directoryCapacity) return fail(0x05);
  auto made = std::make_unique<Node>();
  made->name = at.leaf;
  Node* node = made.get();
  at.parent->children.push_back(std::move(made));
  const std::uint16_t handle = allocateHandle(node, at.drive, Access::WriteOnly, at.completed);
  openLog_.push_back({at.completed, Access::WriteOnly, true});
  event(what + " -> handle " + std::to_string(handle) + " (" + at.completed + ")");
  r.ax = handle;
  return false;
}

// A close that fails still gives the handle back, as DOS does: the caller
// cannot close it again.
bool DosMachine::serveClose(dos::Registers& r) {
  const std::uint16_t handle = r.bx;
  const std::string what = "close " + std::to_string(handle);
  auto release = [&](bool carry) {
    files_.erase(handle);
    event(what + (carry ? " -> failed" : ""));
    return carry;
  };
  if (enter(Operation::Close, r, handle)) return release(true);
  OpenFileEntry* e = entry(handle, "close");
  if (!e) return refuse(r, 0x06);
  if (auto failure = drive(e->drive)->options.failure) return release(critical(*failure, r));
  return release(false);
}

bool DosMachine::serveSeek(dos::Registers& r) {
  const std::uint16_t handle = r.bx;
  const std::uint8_t origin = low(r.ax);
  const std::int64_t distance = static_cast<std::int32_t>((std::uint32_t{r.cx} << 16) | r.dx);
  OpenFileEntry* known = files_.count(handle) != 0 ? &files_[handle] : nullptr;
  const std::int64_t from = origin == 0   ? 0
                            : origin == 1 ? static_cast<std::int64_t>(known ? known->position : 0)
                                          : static_cast<std::int64_t>(known ? known->node->data.size() : 0);
  const std::int64_t target = from + distance;
  const std::string what = "seek " + std::to_string(handle) + " to " + std::to_string(target);
  if (origin > 2) problem("seek from origin " + std::to_string(origin));
  if (enter(Operation::Seek, r, handle, target < 0 ? 0 : static_cast<std::uint64_t>(target))) return true;
  OpenFileEntry* e = entry(handle, "seek");
  if (!e) return refuse(r, 0x06);
  if (target < 0) {
    event(what + " -> before the start");
    return refuse(r, 0x19);
  }
  e->position = static_cast<std::uint64_t>(target);
  event(what);
  r.ax = static_cast<std::uint16_t>(target);
  r.dx = static_cast<std::uint16_t>(target >> 16);
  return false;
}

bool DosMachine::serveRead(dos::Registers& r, std::uint8_t* into) {
  const std::uint16_t handle = r.bx;
  const std::size_t want = r.cx;
  OpenFileEntry* known = files_.count(handle) != 0 ? &files_[handle] : nullptr;
  const std::uint64_t at = known ? known->position : 0;
  const std::string what =
      "read " + std::to_string(handle) + " @" + std::to_string(at) + " x" + std::to_string(want);
  auto fail = [&](std::uint16_t error) {
    event(what + " -> " + dosErrorName(error));
    return refuse(r, error);
  };
  if (enter(Operation::Read, r, handle, at, want)) return true;
  OpenFileEntry* e = entry(handle, "read");
  if (!e || e->access != Access::ReadOnly) return fail(0x05);
  if (auto failure = drive(e->drive)->options.failure) return critical(*failure, r);
  const Bytes& data = e->node->data;
  std::size_t count = 0;
  if (at < data.size()) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(want, data.size() - at));
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), count, into);
  }
  e->position = at + count;
  event(what + " -> " + std::to_string(count));
  r.ax = static_cast<std::uint16_t>(count);
  return false;
}

// A write stores what fits on the disk; one of no bytes cuts the file at
// its position.
bool DosMachine::serveWrite(dos::Registers& r, const std::uint8_t* bytes) {
  const std::uint16_t handle = r.bx;
  const std::size_t want = r.cx;
  OpenFileEntry* known = files_.count(handle) != 0 ? &files_[handle] : nullptr;
  const std::uint64_t at = known ? known->position : 0;
  const std::string what = "write " + std::to_string(handle) + " x" + std::to_string(want);
  auto fail = [&](std::uint16_t error) {
    event(what + " -> " + dosErrorName(error));
    return refuse(r, error);
  };
  if (enter(Operation::Write, r, handle, at, want)) return true;
  OpenFileEntry* e = entry(handle, "write");
  if (!e || e->access != Access::WriteOnly) return fail(0x05);
  Drive& d = *drive(e->drive);
  if (d.options.failure) return critical(*d.options.failure, r);
  if (d.options.writeProtected) return critical({DriveProblem::WriteProtected, false}, r);
  Bytes& data = e->node->data;
  if (want == 0) {
    if (at < data.size()) {
      d.options.freeBytes += data.size() - at;
      data.resize(static_cast<std::size_t>(at));
    }
    event("cut " + std::to_string(handle) + " at " + std::to_string(at));
    r.ax = 0;
    return false;
  }
  // Overwriting costs nothing; every byte past the end takes a free byte.
  const std::uint64_t end = at + want;
  const std::uint64_t growth = end > data.size() ? end - std::max<std::uint64_t>(data.size(), at) : 0;
  std::size_t count = want;
  if (growth > d.options.freeBytes) count -= static_cast<std::size_t>(growth - d.options.freeBytes);
  if (at + count > data.size()) {
    d.options.freeBytes -= at + count - std::max<std::uint64_t>(data.size(), at);
    data.resize(static_cast<std::size_t>(at + count), 0);
  }
  std::copy_n(bytes, count, data.begin() + static_cast<std::ptrdiff_t>(at));
  e->position = at + count;
  event(what + " -> " + std::to_string(count));
  r.ax = static_cast<std::uint16_t>(count);
  return false;
}

// The drive's current directory, without drive or leading backslash, into
// 64 bytes; DOS keeps it in memory and reads no disk for it.
bool DosMachine::serveCurrentDirectory(dos::Registers& r, char* into) {
  const std::uint8_t number = low(r.dx);
  const char letter = number == 0 ? currentDrive_ : static_cast<char>('A' + number - 1);
  const std::string what = std::string{"currentDirectory "} + letter + ":";
  if (enter(Operation::CurrentDirectory, r)) return true;
  const Drive* d = number <= 26 ? drive(letter) : nullptr;
  if (!d) {
    event(what + " -> " + dosErrorName(0x0F));
    return refuse(r, 0x0F);
  }
  const std::string path = join(d->currentDirectory);
  std::memset(into, 0, 64);
  // The memset left the last byte zero.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(into, path.data(), std::min<std::size_t>(path.size(), 63));
  event(what + " -> \\" + path);
  return false;
}

// ------------------------------------------------------------ the screen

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

// The BIOS teletype: what the console device does on the screen.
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

void DosMachine::screenWrite(std::string_view what) {
  if (stdout_ != Stream::Console)
    problem(std::string{what} + " on the screen while standard output is redirected");
}

// Function 0Fh (the mode), 03h (the cursor), 02h (move it), 0Ah (show a
// character without moving it) and 06h (scroll up). A move to the start of
// the next row, or a scroll, is a line end in the record.
void DosMachine::serveVideo(dos::Registers& r) {
  const std::uint8_t function = high(r.ax);
  if (high(r.bx) != 0 && function != 0x0F && function != 0x06)
    problem("video page " + std::to_string(high(r.bx)));
  switch (function) {
    case 0x0F:
      event("screenColumns");
      r.ax = static_cast<std::uint16_t>((columns_ << 8) | (columns_ == 40 ? 0x01 : 0x03));
      r.bx &= 0x00FF;
      return;
    case 0x03:
      r.dx = static_cast<std::uint16_t>((cursorRow_ << 8) | cursorColumn_);
      r.cx = 0x0607;
      return;
    case 0x02: {
      const int row = high(r.dx);
      const int column = low(r.dx);
      if (row >= kRows || column >= columns_) problem("cursor moved off the screen");
      screenWrite("a cursor move");
      if (row == cursorRow_ + 1 && column == 0) event("screenLineEnd");
      cursorRow_ = std::min(row, kRows - 1);
      cursorColumn_ = std::min(column, columns_ - 1);
      return;
    }
    case 0x0A:
      screenWrite("a character");
      if (r.cx != 1) problem("function 0Ah for " + std::to_string(r.cx) + " characters");
      text("screen", low(r.ax));
      showAtCursor(low(r.ax));
      return;
    case 0x06:
      screenWrite("a scroll");
      if (low(r.ax) != 1 || r.cx != 0 || high(r.dx) != kRows - 1 || low(r.dx) != columns_ - 1) {
        problem("a scroll of other than the whole screen by one row");
      }
      event("screenLineEnd");
      screen_.erase(screen_.begin());
      screen_.push_back(std::string(static_cast<std::size_t>(columns_), ' '));
      return;
    default: problem("video function " + hex(function, 2) + "h, which this machine does not know"); return;
  }
}

// ---------------------------------------------------- the handler's vector

dos::FarAddress DosMachine::serveTakeCriticalErrors(bool canFail) {
  if (handlerInstalled_) problem("the critical-error handler installed twice");
  const bool shouldFail = version_.major > 3 || (version_.major == 3 && version_.minor >= 10);
  if (canFail != shouldFail) problem("the handler answers as a system of another version would");
  handlerInstalled_ = true;
  handlerCanFail_ = canFail;
  ++handlerInstalls_;
  event("handler on");
  return kSystemHandler;
}

void DosMachine::serveRestoreCriticalVector(dos::FarAddress saved) {
  if (!handlerInstalled_) problem("vector 24h put back with no handler installed");
  if (saved.segment != kSystemHandler.segment || saved.offset != kSystemHandler.offset) {
    problem("vector 24h put back to " + hex(saved.segment, 4) + ":" + hex(saved.offset, 4) +
            ", not where it pointed");
  }
  handlerInstalled_ = false;
  event("handler off");
}

// A loop in the program would never return to the test: it ends here, with
// what the machine saw.
void DosMachine::stopRunaway() {
  if (++requests_ <= kMaxRequests) return;
  problem("more than " + std::to_string(kMaxRequests) + " requests: the program seems to loop");
  std::fprintf(stderr, "%s\n", transcript().c_str());
  std::abort();
}

dos::SystemCalls DosMachine::systemCalls() {
  return dos::SystemCalls{
      .self = this,
      .dos = [](void* s, dos::Registers& r, void* memory) { return machine(s).serveDos(r, memory); },
      .video = [](void* s, dos::Registers& r) { machine(s).serveVideo(r); },
      .biosData =
          [](void* s, std::uint16_t offset) {
            DosMachine& m = machine(s);
            if (offset != 0x84) m.problem("BIOS data at offset " + hex(offset, 2) + "h");
            return static_cast<std::uint8_t>(m.biosKeepsRows_ ? kRows - 1 : 0);
          },
      .takeCriticalErrors = [](void* s, bool canFail) { return machine(s).serveTakeCriticalErrors(canFail); },
      .restoreCriticalVector = [](void* s,
                                  dos::FarAddress saved) { machine(s).serveRestoreCriticalVector(saved); },
      .terminate = [](void* s) { machine(s).serveTerminate(); },
      .critical = &criticalState_,
      .psp = psp_.data(),
  };
}

// The DOS layer's own table, with the core's critical-error answer
// recorded on its way, and a console of its own where a test asks for one.
Platform DosMachine::platform() {
  dos::startDos(layer_.run, systemCalls());
  Platform p = dos::dosPlatform(layer_.run);
  static_assert(std::is_standard_layout_v<Layer>);
  layerDos_ = *p.dos;
  dos_ = layerDos_;
  dos_.setDeviceFailureHandler = [](void* self, DeviceFailureHandler handler) {
    Layer& layer = *reinterpret_cast<Layer*>(self);
    DosMachine& m = *layer.owner;
    m.coreHandler_ = handler;
    const DeviceFailureHandler recorded{[](void* context, const DeviceFailure& failure) {
                                          return static_cast<DosMachine*>(context)->decide(failure);
                                        },
                                        &m};
    m.layerDos_.setDeviceFailureHandler(self, recorded);
  };
  p.dos = &dos_;
  if (consoleOwn_) p.consoleIsOwn = [](void*) { return true; };
  return p;
}

void DosMachine::endProcess(ExitStatus status) { dos::endDos(layer_.run, status); }

// ------------------------------------------------------------- harness

RunResult run(DosMachine& machine, std::size_t copyBytes, Program program) {
  if (machine.exitStatus() || !machine.events().empty()) throw std::logic_error("a machine serves one run");
  // As many bytes as the DOS layer reads: up to the carriage return.
  const std::size_t tail = std::min(machine.commandTail().find('\r'), dos::kTailCapacity);
  std::vector<char> names(namesCapacityFor(tail));
  std::vector<std::uint8_t> copy(copyBytes);
  const Platform platform = machine.platform();
  const RunEnd end = program(platform, Workspace{names, copy});
  machine.endProcess(endRun(platform, end));
  RunResult result;
  result.status = machine.exitStatus().value_or(-1);
  result.output = machine.redirectedOutput();
  result.problems = machine.problems();
  return result;
}

}  // namespace harpfold::sim
