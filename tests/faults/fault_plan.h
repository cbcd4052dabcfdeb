// Which call of a faulting system fails, and how: the counting the POSIX
// and the Windows sweep's systems share. Each counts every call of its
// table here and asks whether this one is to fail; what it knew of the call
// that failed is kept for the sweep's model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "sweep_checks.h"

namespace harpfold::sweep {

// What a call asks of its file, for where a failure hit.
enum class Act : std::uint8_t { Other, Close, Empty, Write, Read };

// `Failure` has a `shortCount`: the transfer moves half of what it was
// asked instead of failing, which needs two bytes to move. `Role` tells
// at least the `Input` and the `Output` apart.
template <typename Call, typename Role, typename Failure>
class FaultPlan {
 public:
  // A call that failed.
  struct Fired {
    Call call;
    int n;
    Role role;             // what its file or handle is to the run
    bool creates;          // an open that creates the output
    std::uint64_t offset;  // a transfer's position in its file
    std::size_t count;     // a transfer's
    bool outputOpen;       // the output was open when it failed
    bool outputCreated;    // the run had created the output by then
  };

  // Fails the `n`th call of `call` (from 1).
  void failCall(Call call, int n, Failure failure) {
    failing_ = call;
    failingN_ = n;
    failure_ = failure;
  }

  // Counts `call`, of which `seen` tells the rest; the failure to give it
  // when it is the one to fail and the failure fits it.
  std::optional<Failure> enter(Fired seen) {
    seen.n = ++counts_[seen.call];
    if (failing_ != seen.call || failingN_ != seen.n) return std::nullopt;
    reached_ = true;
    if (failure_.shortCount && seen.count < 2) return std::nullopt;
    fired_ = seen;
    return failure_;
  }

  // Where `f`, asking `act` of its file, hit, in the terms of the checks.
  static Hit hitOf(const Fired& f, Act act) {
    Hit hit;
    if (act == Act::Close && (f.role == Role::Input || f.role == Role::Output)) {
      hit.where = Hit::Where::Close;
    } else if (act == Act::Empty && f.role == Role::Output) {
      hit.where = Hit::Where::Emptying;
    } else if (act == Act::Write && f.role == Role::Output && f.count > 0) {
      hit = {Hit::Where::OutputWrite, f.offset};
    } else if (act == Act::Read && f.role == Role::Input && f.outputOpen) {
      hit = {Hit::Where::CopyRead, f.offset};
    }
    hit.outputCreated = f.outputCreated;
    return hit;
  }

  // How many calls of `call` have come.
  int count(Call call) const {
    const auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
  }
  // The call that failed, and whether the `n`th call of the kind came at all.
  const std::optional<Fired>& fired() const { return fired_; }
  bool reached() const { return reached_; }

 private:
  std::map<Call, int> counts_;
  std::optional<Call> failing_;
  int failingN_ = 0;
  Failure failure_{};
  std::optional<Fired> fired_;
  bool reached_ = false;
};

}  // namespace harpfold::sweep
