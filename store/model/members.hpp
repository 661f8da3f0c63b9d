// The model's records read member by member through the tree's one member reader
// (support/json_members.hpp), under the names the model's readers use.
#pragma once

#include "store/model/codec.hpp"
#include "support/json_members.hpp"

namespace parimonde::store::model {

using support::json::into;
using support::json::into_optional;
using support::json::Member;
using support::json::MemberReader;
using support::json::Presence;
using support::json::read_members;

}  // namespace parimonde::store::model
