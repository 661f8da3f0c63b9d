// Which planned attributes a re-import may write over what a candidate already holds:
// only values the import itself wrote and nobody corrected, and only when they differ.
// Reads the store, writes nothing; runs under the caller's hold on it.
#pragma once

#include <string_view>

#include "apps/desktop/importing/error.hpp"
#include "store/model/attribute_value.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::importing {

// The pairs of `planned` to write, in planned order: a key the candidate lacks, or one
// whose stored value is IMPORTED, carries no override and differs in some member. The
// first store error is the answer.
Result<store::model::AttributeChanges> refreshable(store::Store& store, std::string_view candidate,
                                                   store::model::AttributeList planned);

}  // namespace parimonde::desktop::importing
