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

std::string banner() { return lines(kBanner); }

void setUpSong(DosMachine& machine, const Bytes& dump, Stream output) {
  machine.makeDirectory("C:\\DUMPS");
  machine.setCurrentDirectory("C:\\DUMPS");
  machine.putFile(kSongPath, dump);
  machine.setStandardOutput(output);
  machine.setCommandTail(tail("song.syx"));
}

std::string tail(std::string_view text) { return " " + std::string{text} + "\r"; }

std::optional<EndingReport> splitReport(const std::string& output) {
  const std::vector<Report> reports = reportsIn(output);
  if (reports.empty() || reports.back().end != output.size()) return std::nullopt;
  const Report& last = reports.back();
  return EndingReport{output.substr(0, last.start), last.text, last.address};
}

std::string makingLine(std::string_view outputName, std::size_t dots, std::size_t width) {
  return redirected(making(outputName, dots), width);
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
