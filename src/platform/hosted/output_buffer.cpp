#include "platform/hosted/output_buffer.h"

#include <cstring>

namespace harpfold {

OutputBuffer makeOutputBuffer(std::size_t (*send)(void*, std::span<const std::uint8_t>), void* context) {
  return OutputBuffer{send, context, {}, 0};
}

void flushOutput(OutputBuffer& buffer) {
  if (buffer.length == 0) return;
  std::size_t taken = buffer.send(buffer.context, {buffer.bytes, buffer.length});
  if (taken > buffer.length) taken = buffer.length;
  std::memmove(buffer.bytes, buffer.bytes + taken, buffer.length - taken);
  buffer.length -= taken;
}

void putOutput(OutputBuffer& buffer, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (buffer.length == kOutputBufferSize) flushOutput(buffer);
    const std::size_t room = kOutputBufferSize - buffer.length;
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer.bytes + buffer.length, bytes.data(), count);
    buffer.length += count;
    bytes = bytes.subspan(count);
  }
}

void putOutput(OutputBuffer& buffer, std::uint8_t byte) { putOutput(buffer, {&byte, 1}); }

void putLineOutput(OutputBuffer& buffer, std::uint8_t character) {
  putOutput(buffer, character);
  if (character == 0x0A) flushOutput(buffer);
}

}  // namespace harpfold
