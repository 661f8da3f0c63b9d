/*
 * Builds descriptions of JSON values, compares them and prints them as JSON for the schema. A
 * Shape is a tree: the factory functions set its kind and fill in what that kind uses, a name,
 * items or members, and write walks the tree by kind. The fields and the constructor from a kind
 * are private, so the factories are what keeps kind and contents in step, and write relies on
 * that.
 */
#include "apps/desktop/commands/shape.hpp"

#include <utility>

namespace parimonde::desktop::commands::shape {
namespace {

// The strings are part of the printed schema, so changing one changes what its readers see. The
// switch has no default, so a compiler can warn when a new kind is missing; the return after it
// serves a value outside the enum.
std::string_view kind_name(Shape::Kind kind) {
  switch (kind) {
    case Shape::Kind::Text:
      return "text";
    case Shape::Kind::Number:
      return "number";
    case Shape::Kind::Flag:
      return "flag";
    case Shape::Kind::Null:
      return "null";
    case Shape::Kind::Any:
      return "any";
    case Shape::Kind::Word:
      return "word";
    case Shape::Kind::Named:
      return "named";
    case Shape::Kind::List:
      return "list";
    case Shape::Kind::Tuple:
      return "tuple";
    case Shape::Kind::Dict:
      return "dict";
    case Shape::Kind::OneOf:
      return "one_of";
    case Shape::Kind::Record:
      return "record";
  }
  return "any";
}

}  // namespace

// Shape is still incomplete where Member is declared, so a member holds it through a pointer.
// Copies of a Member share that one const Shape.
Member::Member(std::string key, Shape shape, Presence presence)
    : key(std::move(key)),
      shape(std::make_shared<const Shape>(std::move(shape))),
      presence(presence) {}

// Compares whole trees, order included: records with the same members in another order are
// unequal. The sizes are compared first, so the loop can index both lists.
bool operator==(const Shape& a, const Shape& b) {
  if (a.kind_ != b.kind_ || a.name_ != b.name_ || a.items_ != b.items_ || a.open_ != b.open_ ||
      a.members_.size() != b.members_.size())
    return false;
  for (std::size_t i = 0; i < a.members_.size(); ++i) {
    const Member& x = a.members_[i];
    const Member& y = b.members_[i];
    // Compares the shapes pointed to, since equal records built apart hold different pointers.
    if (x.key != y.key || x.presence != y.presence || !(*x.shape == *y.shape)) return false;
  }
  return true;
}

void Shape::write(support::json::Writer& w) const {
  w.begin_object();
  w.key("kind").string(kind_name(kind_));
  switch (kind_) {
    case Kind::Word:
      w.key("word").string(name_);
      break;
    case Kind::Named:
      w.key("name").string(name_);
      break;
    case Kind::List:
    case Kind::Dict:
      w.key("item");
      // front needs an item to be there; list and dict put in exactly one.
      items_.front().write(w);
      break;
    case Kind::Tuple:
    case Kind::OneOf:
      w.key("items").begin_array();
      for (const Shape& s : items_) s.write(w);
      w.end_array();
      break;
    case Kind::Record:
      w.key("open").boolean(open_);
      w.key("members").begin_array();
      for (const Member& m : members_) {
        w.begin_object();
        w.key("key").string(m.key);
        // For record({{"note", nullable(text()), Absent}}) required is false and the type is a
        // one_of of text and null: the key may be missing, or present with null.
        w.key("required").boolean(m.presence == Present);
        w.key("type");
        m.shape->write(w);
        w.end_object();
      }
      w.end_array();
      break;
    // The plain kinds are complete with their kind alone, as in {"kind": "text"}.
    default:
      break;
  }
  w.end_object();
}

Shape text() { return Shape(Shape::Kind::Text); }
Shape number() { return Shape(Shape::Kind::Number); }
Shape flag() { return Shape(Shape::Kind::Flag); }
Shape null() { return Shape(Shape::Kind::Null); }
Shape any() { return Shape(Shape::Kind::Any); }

Shape word(std::string_view w) {
  Shape s(Shape::Kind::Word);
  s.name_ = w;
  return s;
}

// Holds the name alone and does not check that named_shapes() has it.
Shape named(std::string_view name) {
  Shape s(Shape::Kind::Named);
  s.name_ = name;
  return s;
}

Shape list(Shape item) {
  Shape s(Shape::Kind::List);
  s.items_.push_back(std::move(item));
  return s;
}

Shape tuple(std::initializer_list<Shape> items) {
  Shape s(Shape::Kind::Tuple);
  s.items_ = items;
  return s;
}

Shape dict(Shape item) {
  Shape s(Shape::Kind::Dict);
  s.items_.push_back(std::move(item));
  return s;
}

Shape one_of(std::initializer_list<Shape> items) {
  Shape s(Shape::Kind::OneOf);
  s.items_ = items;
  return s;
}

// words({"a", "b"}) equals one_of({word("a"), word("b")}).
Shape words(std::initializer_list<std::string_view> ws) {
  Shape s(Shape::Kind::OneOf);
  for (std::string_view w : ws) s.items_.push_back(word(w));
  return s;
}

Shape record(std::initializer_list<Member> members) {
  Shape s(Shape::Kind::Record);
  s.members_ = members;
  return s;
}

Shape record(std::vector<Member> members) {
  Shape s(Shape::Kind::Record);
  s.members_ = std::move(members);
  return s;
}

Shape open_record(std::initializer_list<Member> members) {
  Shape s = record(members);
  s.open_ = true;
  return s;
}

// Wraps without flattening: nullable(nullable(text())) is a one_of within a one_of.
Shape nullable(Shape s) { return one_of({std::move(s), null()}); }

}  // namespace parimonde::desktop::commands::shape
