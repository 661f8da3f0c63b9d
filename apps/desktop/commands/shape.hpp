// Shape: what a value on the page's road looks like, as the command table declares it for
// each argument and answer. The table prints every shape in its schema
// (Table::schema()), and the page's client and answer types are generated from that, so a
// shape is written once, here in C++.
//
//   record({{"name", text()}, {"id", text()}})        { name: string; id: string }
//   record({{"note", nullable(text()), Absent}})       { note?: string | null }
//   list(named("Candidate")), one_of({word("a"), word("b")})
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_write.hpp"

namespace parimonde::desktop::commands::shape {

// A record's member may be left out of the value.
enum Presence { Present, Absent };

class Shape;

struct Member {
  Member(std::string key, Shape shape, Presence presence = Present);
  std::string key;
  std::shared_ptr<const Shape> shape;
  Presence presence;
};

class Shape {
 public:
  enum class Kind { Text, Number, Flag, Null, Any, Word, Named, List, Tuple, Dict, OneOf, Record };

  Kind kind() const { return kind_; }
  // The word of a Word, the name of a Named.
  const std::string& name() const { return name_; }
  // The items of a List or Dict (one), a Tuple's or OneOf's, in order.
  const std::vector<Shape>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }
  // A record that may hold members beyond those it names.
  bool open() const { return open_; }

  // {"kind": "record", "members": [{"key": "name", "required": true, "type": {...}}]} and so on.
  void write(support::json::Writer& w) const;

  friend bool operator==(const Shape& a, const Shape& b);

 private:
  friend Shape text();
  friend Shape number();
  friend Shape flag();
  friend Shape null();
  friend Shape any();
  friend Shape word(std::string_view w);
  friend Shape named(std::string_view name);
  friend Shape list(Shape item);
  friend Shape tuple(std::initializer_list<Shape> items);
  friend Shape dict(Shape item);
  friend Shape one_of(std::initializer_list<Shape> items);
  friend Shape words(std::initializer_list<std::string_view> ws);
  friend Shape record(std::initializer_list<Member> members);
  friend Shape record(std::vector<Member> members);
  friend Shape open_record(std::initializer_list<Member> members);
  explicit Shape(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string name_;
  std::vector<Shape> items_;
  std::vector<Member> members_;
  bool open_ = false;
};

Shape text();
Shape number();
Shape flag();
Shape null();
Shape any();
// One fixed string.
Shape word(std::string_view w);
// A shape the schema names once (see named_shapes()).
Shape named(std::string_view name);
Shape list(Shape item);
Shape tuple(std::initializer_list<Shape> items);
// An object whose every member has the item's shape.
Shape dict(Shape item);
Shape one_of(std::initializer_list<Shape> items);
// One of these words.
Shape words(std::initializer_list<std::string_view> ws);
Shape record(std::initializer_list<Member> members);
Shape record(std::vector<Member> members);
Shape open_record(std::initializer_list<Member> members);
Shape nullable(Shape s);

struct Definition {
  std::string name;
  Shape shape;
};

// The records and words the commands answer and read, each under its one name.
const std::vector<Definition>& named_shapes();

}  // namespace parimonde::desktop::commands::shape
