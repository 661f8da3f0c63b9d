// Shared by the tests that store attributes: one record with every part filled in, as a
// reader of a document and a person's correction would leave it.
#pragma once

#include "store/model/attribute_value.hpp"

namespace parimonde::store::testing {

inline model::AttributeValue read_from_document() {
  model::AttributeValue a;
  a.value = model::AttrValue::currency(129900, "EUR");
  a.source = model::ValueSource::Extracted;
  a.source_ref = "brochure p. 2";
  model::Provenance p;
  p.document = "/docs/brochure.pdf";
  p.page = 2;
  p.span = {"costs ", "1 299 €", " in total"};
  a.provenance = p;
  a.confidence = 0.75;
  a.review_state = model::ReviewState::Confirmed;
  a.user_override = model::AttrValue::currency(119900, "EUR");
  return a;
}

}  // namespace parimonde::store::testing
