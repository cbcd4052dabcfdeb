#include "sim_support.h"

namespace harpfold::sim::test {

std::string lines(std::initializer_list<std::string_view> texts) {
  std::string all;
  for (auto text : texts) {
    all += text;
    all += "\r\n";
  }
  return all;
}

std::string lines(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts) all += text + "\r\n";
  return all;
}

std::string banner() { return lines({kBannerTitle, kBannerContact, kBannerAbout}); }

std::string notSysEx(std::string_view inputName) {
  return "Sorry - the input file " + std::string{inputName} + " doesent seem to be a sysex file.\r\n" +
         kCannotMake + "\r\n";
}

Bytes sysexDump(std::size_t size) {
  Bytes dump(size);
  for (std::size_t i = 0; i < size; ++i) dump[i] = static_cast<std::uint8_t>((i * 7) & 0xFF);
  dump.front() = 0xF0;
  dump.back() = 0xF7;
  return dump;
}

void setUpSong(DosMachine& machine, const Bytes& dump, Stream output) {
  machine.makeDirectory("C:\\DUMPS");
  machine.setCurrentDirectory("C:\\DUMPS");
  machine.putFile(kSongPath, dump);
  machine.setStandardOutput(output);
  machine.setCommandTail(tail("song.syx"));
}

std::string tail(std::string_view text) { return " " + std::string{text} + "\r"; }

namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

constexpr std::string_view kMiddle = " in module HARPFOLD at address ";

}  // namespace

std::optional<Report> splitReport(const std::string& output) {
  const std::size_t middle = output.rfind(kMiddle);
  if (middle == std::string::npos) return std::nullopt;
  const std::string rest = output.substr(middle + kMiddle.size());
  if (rest.size() != 11 || rest.substr(9) != "\r\n" || rest[4] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
    if (!isUpperHex(rest[i])) return std::nullopt;
  }
  const std::size_t start = output.rfind("\r\n", middle);
  if (start == std::string::npos) return std::nullopt;
  return Report{output.substr(0, start), output.substr(start + 2, middle - start - 2), rest.substr(0, 9)};
}

std::size_t reportCount(const std::string& output) {
  std::size_t count = 0;
  for (std::size_t at = output.find(kMiddle); at != std::string::npos; at = output.find(kMiddle, at + 1)) {
    ++count;
  }
  return count;
}

std::string makingLine(std::string_view outputName, std::size_t dots, std::size_t width) {
  std::string line = "Now Making ";
  std::size_t column = line.size() + 1;
  if (column - 1 + outputName.size() > width) {
    line += "\r\n";
    column = 1;
  }
  line += outputName;
  column += outputName.size();
  for (std::size_t i = 0; i < dots; ++i) {
    if (column != 1 && column > width) {
      line += "\r\n";
      column = 1;
    }
    line += '.';
    ++column;
  }
  return line;
}

testing::AssertionResult endedCleanly(const DosMachine& machine) {
  std::string trouble;
  for (const auto& p : machine.problems()) trouble += "  problem: " + p + "\n";
  for (const auto& name : machine.openFileNames()) trouble += "  left open: " + name + "\n";
  if (!machine.exitStatus()) trouble += "  the process never ended\n";
  if (!machine.breakChecking()) trouble += "  Ctrl-Break checking left off\n";
  if (machine.breakCheckingSets().empty() || !machine.breakCheckingSets().back()) {
    trouble += "  Ctrl-Break checking not put back on at the end\n";
  }
  if (machine.handlerInstalled()) trouble += "  critical-error handler still installed\n";
  if (trouble.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n" << trouble << "transcript:\n" << machine.transcript();
}

long firstEvent(const DosMachine& machine, std::string_view prefix, std::size_t from) {
  const auto& events = machine.events();
  for (std::size_t i = from; i < events.size(); ++i) {
    if (events[i].starts_with(prefix)) return static_cast<long>(i);
  }
  return -1;
}

std::string asText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace harpfold::sim::test
