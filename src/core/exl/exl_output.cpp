#include "exl/exl_output.h"

#include "runtime/files.h"

namespace harpfold {

void openOutput(Run& run, std::string_view typedName) {
  if (openFile(run, run.output, typedName, Access::WriteOnly, CallSite::OutputOpen) == Fault::NoSuchFile) {
    createFile(run, run.output, typedName, CallSite::OutputCreate);
  }
}

}  // namespace harpfold
