#include "apps/desktop/commands/error.hpp"

#include <ostream>

#include "apps/desktop/commands/to_message.hpp"

namespace parimonde::desktop::commands {

Error::Error(const store::StoreError& e) : Error(Kind::Store, to_message(e)) { store_ = e; }
Error::Error(const kernel::KernelError& e) : Error(Kind::Kernel, to_message(e)) { kernel_ = e; }
Error::Error(const support::json::Error& e) : Error(Kind::Json, to_message(e)) {}
Error::Error(const std::error_code& e) : Error(Kind::Io, to_message(e)) {}
Error::Error(const writing::Error& e) : Error(Kind::Io, to_message(e)) {}
Error::Error(const ingest::IoError& e) : Error(Kind::Io, to_message(e)) {}
Error::Error(const ingest::IngestError& e) : Error(Kind::Ingest, to_message(e)) {}
Error::Error(const importing::ImportError& e) : Error(Kind::Import, to_message(e)) {}
Error::Error(const decisions::DecisionError& e)
    : Error(e.store()    ? Kind::Store
            : e.kernel() ? Kind::Kernel
                         : Kind::Poisoned,
            to_message(e)) {
  if (e.store()) store_ = *e.store();
  if (e.kernel()) kernel_ = *e.kernel();
}
Error::Error(const support::RandomError& e) : Error(Kind::Random, to_message(e)) {}
Error::Error(const support::Poisoned& e) : Error(Kind::Poisoned, to_message(e)) {}

std::string_view kind_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Refused:
      return "Refused";
    case Error::Kind::Arguments:
      return "Arguments";
    case Error::Kind::State:
      return "State";
    case Error::Kind::Store:
      return "Store";
    case Error::Kind::Kernel:
      return "Kernel";
    case Error::Kind::Json:
      return "Json";
    case Error::Kind::Io:
      return "Io";
    case Error::Kind::Ingest:
      return "Ingest";
    case Error::Kind::Import:
      return "Import";
    case Error::Kind::Random:
      return "Random";
    case Error::Kind::Poisoned:
      return "Poisoned";
    case Error::Kind::Fault:
      return "Fault";
  }
  return "Error";
}

std::ostream& operator<<(std::ostream& out, const Error& e) {
  return out << kind_name(e.kind()) << ": " << e.sentence();
}

}  // namespace parimonde::desktop::commands
