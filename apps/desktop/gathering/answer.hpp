// The host's end of the corpus exchange: an admitted judge's ask is offered here before
// the hosting side's own dispatch. Every ask is handed back as it came until the corpus
// asks are answered here.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "apps/desktop/gathering/gathered.hpp"
#include "comparators/serve.hpp"

namespace parimonde::desktop::gathering {

// A reply to send, or the ask back, untouched, for the caller to answer. `asker` is the
// id of the machine the judge's join named, when it named one.
std::variant<comparators::serve::Reply, comparators::serve::Ask> answer(
    Gathered& gathered, comparators::serve::Ask ask, const std::optional<std::string>& asker);

}  // namespace parimonde::desktop::gathering
