// Standard output as a hosted layer keeps it: one buffer for every service
// that writes to it, so that the bytes reach the device in the order the
// core wrote them, in few requests.
//
// Shared by the layers that run on a hosted system (POSIX, Windows, the
// browser); plain C++ without system headers. DOS writes each request
// straight through and does not use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace harpfold {

inline constexpr std::size_t kOutputBufferSize = 512;

struct OutputBuffer {
  // Sends `bytes` to the device and returns how many of them it took. A
  // byte taken is gone, whether or not the device stored it: a lost write
  // is not reported, as on DOS. The bytes not taken (the start of a
  // character cut by the buffer's end, say) stay for the next flush.
  std::size_t (*send)(void* context, std::span<const std::uint8_t> bytes);
  void* context;
  std::uint8_t bytes[kOutputBufferSize];
  std::size_t length;
};

// An empty buffer that sends through `send`.
OutputBuffer makeOutputBuffer(std::size_t (*send)(void*, std::span<const std::uint8_t>), void* context);

// Sends what the buffer holds.
void flushOutput(OutputBuffer& buffer);

// Adds bytes, sending the buffer first whenever it is full.
void putOutput(OutputBuffer& buffer, std::span<const std::uint8_t> bytes);
void putOutput(OutputBuffer& buffer, std::uint8_t byte);

// Adds one character of direct console output, which the user sees at
// once: the buffer is sent at each line feed.
void putLineOutput(OutputBuffer& buffer, std::uint8_t character);

}  // namespace harpfold
