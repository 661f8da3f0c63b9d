// The module's error: one sentence for a person, kept with what kind of fault it names.
// Reading a table passes on the file's input/output failure and the JSON reader's fault
// with their own sentences; everything else is one of the fixed sentences below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/error.hpp"
#include "support/io_error.hpp"
#include "support/json_fwd.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::importing {

class ImportError {
 public:
  enum class Kind {
    Io,        // the file or its metadata could not be read
    Json,      // not one JSON value
    Csv,       // the CSV reader's own fault
    TooLarge,  // "That structured file is too large to import safely."
    NotTable,  // "Choose a .csv or .json file."
    Fields,    // no, blank or repeated field names
    TooMany,   // "This file has more than 10000 records."
    Shape,     // a JSON text that is not one array of objects separated by commas
    Names,     // the name field is missing, a record has no name or a name repeats
    TooFew,    // "A comparison needs at least two named records."
    Store,     // a store read or write of the import failed
    Random,    // no random bytes for a new id
  };

  // NOLINTBEGIN: implicit on purpose, so TRY passes these on.
  ImportError(const support::IoError& e);
  ImportError(const support::json::Error& e);
  ImportError(const store::StoreError& e);
  ImportError(const support::RandomError& e);
  // NOLINTEND
  // A fault of the file's own content: InvalidArgument.
  ImportError(Kind kind, std::string sentence)
      : kind_(kind), code_(support::Code::InvalidArgument), sentence_(std::move(sentence)) {}

  static ImportError too_large();
  static ImportError not_table();
  static ImportError no_fields();
  static ImportError blank_heading();
  static ImportError fields_not_unique();
  static ImportError too_many_records(std::uint64_t limit);
  static ImportError not_an_array();
  static ImportError not_an_object();
  static ImportError no_commas();
  static ImportError no_name_field();
  static ImportError no_name(std::uint64_t record, std::string_view field);
  static ImportError name_twice(std::string_view name);
  static ImportError too_few();

  Kind kind() const { return kind_; }
  const std::string& message() const { return sentence_; }
  friend bool operator==(const ImportError&, const ImportError&) = default;
  // The code of the error it was made from, else InvalidArgument.
  friend support::Code code_of(const ImportError& e) { return e.code_; }

 private:
  ImportError(Kind kind, support::Code code, std::string sentence)
      : kind_(kind), code_(code), sentence_(std::move(sentence)) {}
  Kind kind_;
  support::Code code_;
  std::string sentence_;
};

template <class T>
using Result = support::Result<T, ImportError>;

}  // namespace parimonde::desktop::importing
