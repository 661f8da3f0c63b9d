// The rows of the decision list, the candidate edits, the text attributes and the
// settings through the router: their answers, every refusal sentence they can meet (the
// arguments' own and the command log's), and the criterion's version over its changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "apps/desktop/commands/tests/routed.hpp"
#include "command/execute.hpp"
#include "store/model/annotation.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

// Wraps the router's text replies: a success is "ok " followed by JSON, a refusal is "refused "
// followed by a sentence. Tests use `answer` when they need the fields and `call` when the exact
// text matters.
class DecisionChanges : public testing::Routed {
 protected:
  // The answer parsed, failing the test on a refusal.
  json::Value answer(const std::string& name, const std::string& args) {
    const std::string got = call(name, args);
    EXPECT_TRUE(got.starts_with("ok ")) << name << ": " << got;
    // EXPECT_TRUE lets the test go on, so a refusal gives back an empty value here and its
    // sentence is never parsed as JSON.
    if (!got.starts_with("ok ")) return {};
    return json::parse(got.substr(3))->take_root();
  }
  // A new decision's id, made through the router.
  std::string create(const std::string& name) {
    // The name is spliced into the JSON unescaped, so it must not hold a quote mark or a
    // backslash.
    return answer("create_decision", R"({"name":")" + name + R"("})")["id"].get<std::string>();
  }
};

// Follows one decision from creation to deletion. The order matters: deletion is accepted only
// once the decision is archived, as the refusal cases of the next test show.
TEST_F(DecisionChanges, TheSidebarsRowsAnswerRowsViewsAndNull) {
  const std::string id = create("Summer house");
  EXPECT_EQ(call("list_decisions", "{}"),
            R"(ok [{"id":")" + id + R"(","name":"Summer house","candidates":0,"archived":false}])");
  const std::string d = R"("decision":")" + id + R"(")";
  const json::Value renamed = answer("rename_decision", "{" + d + R"(,"name":"Cabin"})");
  EXPECT_EQ(renamed["name"], "Cabin");
  EXPECT_EQ(call("archive_decision", "{" + d + R"(,"archived":true})"), "ok null");
  // The search ignores case, since "CAB" finds "Cabin", and it includes archived decisions.
  EXPECT_EQ(call("search_decisions", R"({"query":"CAB"})"),
            R"(ok [{"id":")" + id + R"(","name":"Cabin","candidates":0,"archived":true}])");
  EXPECT_EQ(call("delete_archived_decision", "{" + d + "}"), "ok null");
  EXPECT_EQ(call("list_decisions", "{}"), "ok []");
  // The decision is already deleted, yet the refusal is about the missing key: arguments are read
  // before the decision is looked up.
  EXPECT_EQ(call("archive_decision", "{" + d + "}"),
            "refused invalid args `archived` for command `archive_decision`: command "
            "archive_decision missing required key archived");
}

TEST_F(DecisionChanges, EveryRefusalIsItsOwnSentenceAndChangesNothing) {
  const std::string id = create("Lakes");
  const std::string d = R"("decision":")" + id + R"(")";
  const json::Value view = answer("add_candidate", "{" + d + R"(,"title":" Lake "})");
  const std::string c = view["candidates"][0]["id"].get<std::string>();
  const std::string dc = d + R"(,"candidate":")" + c + R"(")";
  const json::Value two = answer("add_candidate", "{" + d + R"(,"title":"Tarn"})");
  std::string c2 = two["candidates"][0]["id"].get<std::string>();
  // The position of the new candidate in the view is not assumed: whichever id is not the first
  // candidate's is taken as the second.
  if (c2 == c) c2 = two["candidates"][1]["id"].get<std::string>();
  const std::string pair = d + R"(,"left":")" + c + R"(","right":")" + c2 + R"(")";
  // 1 << 20 is 1,048,576 characters, of which the expected sentences keep the first 64 and an
  // ellipsis.
  const std::string huge(1 << 20, 'x');  // a sentence quotes only its start
  const std::string quoted = huge.substr(0, 64) + "…";
  // The id is "r1" each time, so listing two of these makes the shared-id case. `fields` is raw
  // JSON that supplies either the marks or the test.
  auto requirement = [](const std::string& fields, const std::string& rule = "under 5") {
    return R"({"id":"r1","key":"price","rule":")" + rule + "\"," + fields + "}";
  };
  const std::string marks = R"("marks":[["x","PASSES"],["x","FAILS"]])";

  const struct {
    std::string command;
    std::string args;
    std::string answer;
  } cases[] = {
      {"add_candidate", "{" + d + R"(,"title":"   "})", "a candidate needs a title"},
      {"update_candidate", "{" + dc + R"(,"title":"\t","notes":""})", "a candidate needs a title"},
      {"update_candidate", "{" + d + R"(,"candidate":"cand-x","title":"T","notes":""})",
       "candidate cand-x not found"},
      {"set_candidates_archived", "{" + d + R"(,"candidates":[],"archived":true})",
       "nothing was selected"},
      {"set_candidate_status", "{" + dc + R"(,"status":"DONE"})",
       "invalid args `status` for command `set_candidate_status`: unknown variant `DONE`, "
       "expected `INBOX` or `CONSIDERING`"},
      {"set_goal", "{" + d + R"(,"goal":{"goal":"shortlist","k":0}})",
       "a shortlist needs at least one place"},
      {"set_requirements",
       "{" + d + R"(,"requirements":[)" + requirement(R"("marks":[])", " ") + "]}",
       "a requirement needs a rule and a fact to check it against"},
      {"set_requirements",
       "{" + d + R"(,"requirements":[)" + requirement("\"marks\":[]") + "," +
           requirement("\"marks\":[]") + "]}",
       "two requirements share an id"},
      {"set_requirements",
       "{" + d + R"(,"requirements":[)" +
           requirement(R"("test":{"op":"UNDER","amount":-1,"unit":"NUMBER"})") + "]}",
       "a requirement's amount has to be a number of zero or more"},
      {"set_requirements",
       "{" + d + R"(,"requirements":[)" +
           requirement(R"("test":{"op":"UNDER","amount":5,"unit":"MONEY","currency":"gbp"})") +
           "]}",
       "an amount of money needs its currency, and nothing else does"},
      {"set_requirements",
       "{" + d + R"(,"requirements":[)" +
           requirement(R"("test":{"op":"UNDER","amount":5,"unit":"DAYS","currency":"GBP"})") + "]}",
       "an amount of money needs its currency, and nothing else does"},
      {"set_requirements", "{" + d + R"(,"requirements":[)" + requirement(marks) + "]}",
       "a candidate is marked twice against one requirement"},
      {"rename_decision", "{" + d + R"(,"name":"  "})",
       "a decision needs a name: the window has nothing else to show"},
      {"set_text_attribute",
       R"({"decision":"dec-x","candidate":")" + c + R"(","key":"k","text":"t"})",
       "candidate " + c + " not found"},
      {"set_card_keys", R"({"decision":"dec-x","keys":[]})", "decision dec-x not found"},
      {"add_candidate", "{" + d + R"(,"title":"\u0000"})", "a candidate needs a title"},
      {"update_candidate", "{" + dc + R"(,"title":"\u0000\u0007 \u009f","notes":""})",
       "a candidate needs a title"},
      {"rename_decision", "{" + d + R"(,"name":"\u0000"})",
       "a decision needs a name: the window has nothing else to show"},
      {"record_choice",
       "{" + pair + R"(,"winner":null,"blind":false,"inPlace":false,"positionA":"cand-x"})",
       "the candidate shown on side A has to be one of the two being compared"},
      // An unknown decision is named before anything else is looked at.
      {"add_candidate", R"({"decision":"dec-x","title":"T"})", "decision dec-x not found"},
      {"add_candidate", R"({"decision":"dec-x","title":""})", "decision dec-x not found"},
      {"note_blind", R"({"decision":"dec-x","on":true})", "decision dec-x not found"},
      {"ingest_folder",
       R"({"decision":"dec-x","path":"/no/such/folder","plan":{"layout":"flat","text":"candidates"},"ocrImages":false})",
       "decision dec-x not found"},
      {"update_candidate", "{" + d + R"(,"candidate":")" + huge + R"(","title":"T","notes":""})",
       "candidate " + quoted + " not found"},
      {"set_candidate_status", "{" + dc + R"(,"status":")" + huge + R"("})",
       "invalid args `status` for command `set_candidate_status`: unknown variant `" + quoted +
           "`, expected `INBOX` or `CONSIDERING`"},
      {"delete_archived_decision", "{" + d + "}",
       "Only an archived comparison can be permanently deleted"},
  };
  const auto rows = [&] {
    // One sum covers both tables, so a row added to either shows. The lock is a temporary that is
    // gone when the lambda returns, leaving the store free for the router calls between the two
    // counts.
    return (*state->store->lock())
        ->connection()
        .query_int64(
            "SELECT (SELECT COUNT(*) FROM command_log) + (SELECT COUNT(*) FROM decisions)");
  };
  const std::string before = call("decision_view", "{" + d + "}");
  const auto rows_before = rows();
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), "refused " + c.answer) << c.command;
  // Compared once after all the cases, as whole text, so a change to any field the view shows
  // would fail here even if its refusal read correctly.
  EXPECT_EQ(call("decision_view", "{" + d + "}"), before);
  EXPECT_EQ(rows(), rows_before);

  // Negative zero compares equal to zero, so it passes the "zero or more" rule that refuses -1
  // above. The currency is given because the unit is MONEY.
  const json::Value zero = answer(
      "set_requirements",
      "{" + d + R"(,"requirements":[)" +
          requirement(R"("test":{"op":"AT_LEAST","amount":-0.0,"unit":"MONEY","currency":"GBP"})") +
          "]}");
  EXPECT_EQ(zero["requirements"][0]["test"]["unit"], "MONEY");
  // An empty list is accepted and clears the requirement just set.
  EXPECT_EQ(answer("set_requirements", "{" + d + R"(,"requirements":[]})")["requirements"],
            json::Value::array());
}

// The version counts changes of wording, not calls. Surrounding spaces are trimmed before the
// comparison, so the second call sends what is already stored and stays at 2, while clearing the
// criterion to null is a change and gives 3.
TEST_F(DecisionChanges, TheCriterionVersionRisesWithEveryChangeOfWording) {
  const std::string d = R"("decision":")" + create("Lakes") + R"(")";
  // Gives the version and the wording as one text, such as "2 the quietest". `args` follows the
  // decision key directly, so when it is not empty it has to start with a comma.
  auto version = [&](const std::string& command, const std::string& args) {
    const json::Value view = answer(command, "{" + d + args + "}");
    return std::to_string(view["criterion_version"].get<int>()) + " " +
           (view["criterion"].is_null() ? "null" : view["criterion"].get<std::string>());
  };
  EXPECT_EQ(version("decision_view", ""), "1 null");
  EXPECT_EQ(version("set_criterion", R"(,"criterion":"  the quietest  ")"), "2 the quietest");
  EXPECT_EQ(version("set_criterion", R"(,"criterion":"the quietest")"), "2 the quietest");
  EXPECT_EQ(version("set_criterion", R"(,"criterion":null)"), "3 null");
  EXPECT_TRUE(call("undo_last", "{" + d + "}").starts_with("ok "));
  // Undo brings back the earlier wording but not its number: the version goes on from 3 to 4 and
  // does not return to 2, so a number is not used again for a later state.
  EXPECT_EQ(version("decision_view", ""), "4 the quietest");
}

TEST_F(DecisionChanges, AddedCandidatesAreFreshAndTheirNotesAreTheNewestWordings) {
  const std::string decision = create("Lakes");
  const std::string d = R"("decision":")" + decision + R"(")";
  // The same title is added twice on purpose of the id check below: equal titles are allowed and
  // still give two candidates with different ids.
  answer("add_candidate", "{" + d + R"(,"title":" Lake House "})");
  const json::Value view = answer("add_candidate", "{" + d + R"(,"title":" Lake House "})");
  ASSERT_EQ(view["candidates"].size(), 2u);
  const json::Value& a = view["candidates"][0];
  EXPECT_NE(a["id"], view["candidates"][1]["id"]);
  EXPECT_TRUE(a["id"].get<std::string>().starts_with("cand-"));
  // The prefix "cand-" takes 5 characters, which leaves 36 for the rest of the id.
  EXPECT_EQ(a["id"].get<std::string>().size(), 41u);
  // The title keeps its outer spaces, unlike the criterion, which is trimmed.
  EXPECT_EQ(a["title"], " Lake House ");
  EXPECT_EQ(a["status"], "INBOX");
  EXPECT_EQ(a["eligibility"], "UNKNOWN");
  EXPECT_EQ(a["archived"], false);
  EXPECT_EQ(a["notes"], "");
  EXPECT_TRUE(a["subtitle"].is_null() && a["content"].is_null());
  EXPECT_EQ(a["tags"], json::Value::array());
  EXPECT_EQ(a["created_at"], a["updated_at"]);

  // Notes on the candidate and on its picture, one of them edited twice, and a note on a
  // pair with it, which is not the candidate's own.
  const std::string c = a["id"].get<std::string>();
  const std::string other = view["candidates"][1]["id"].get<std::string>();
  // Puts the smaller id on the left. minmax returns references, which stay valid because both
  // strings are named variables that live to the end of the test.
  const auto [left, right] = std::minmax(c, other);
  const std::string on_c = R"({"kind":"candidate","candidate":")" + c + R"("})";
  // `supersedes` is raw JSON, so it is either null or an id with its own quote marks. note-1,
  // note-2 and note-3 form a chain in which each replaces the one before, leaving only note-3
  // current.
  const struct {
    std::string id, subject, text, supersedes;
    int created;
  } notes_made[] = {
      {"note-1", on_c, "draughty", "null", 10},
      {"note-2", on_c, "sunny", R"("note-1")", 20},
      {"note-3", on_c, "sunny and quiet", R"("note-2")", 30},
      {"note-4", R"({"kind":"media","candidate":")" + c + R"(","media":"m-1"})", "the view", "null",
       25},
      {"note-5",
       R"({"kind":"comparison","left":")" + left + R"(","right":")" + right +
           R"(","criterion_version":1})",
       "close call", "null", 40},
  };
  {
    // The lock lives only in this block, so the store is released before the router is asked for
    // the notes.
    auto lock = state->store->lock();
    store::Store& workspace = **lock;
    // The picture is inserted by SQL, past the command log, and before the notes, because the
    // subject of note-4 names m-1.
    ASSERT_TRUE(workspace.connection().execute(
        "INSERT INTO media_items (id, candidate_id, path, checksum, kind, role, focal_json, "
        "missing, position, created_at) VALUES ('m-1', ?1, '/p.jpg', NULL, 'IMAGE', 'PRIMARY', "
        "NULL, 0, 0, 1)",
        c));
    for (const auto& n : notes_made) {
      // Each note is read from JSON, which lets the test fix its id and creation time and so link
      // the chain and predict the order.
      auto read = store::model::Annotation::deserialize(
          json::parse(R"({"id":")" + n.id + R"(","subject":)" + n.subject +
                      R"(,"locus":{"kind":"whole_comparison"},"note":")" + n.text +
                      R"(","author":"","supersedes":)" + n.supersedes + R"(,"created":)" +
                      std::to_string(n.created) + "}")
              ->take_root());
      ASSERT_TRUE(read) << read.error().describe();
      auto ok = command::commit(workspace, decision, command::Annotate{*read});
      ASSERT_TRUE(ok) << ok.error().message();
    }
  }
  const json::Value notes =
      answer("candidate_annotations", "{" + d + R"(,"candidate":")" + c + R"("})");
  // Of five notes two remain: note-1 and note-2 are superseded, and note-5 belongs to the pair.
  // note-3, created at 30, comes before note-4, created at 25.
  ASSERT_EQ(notes.size(), 2u) << notes.dump();
  EXPECT_EQ(notes[0]["note"], "sunny and quiet");
  EXPECT_EQ(notes[1]["note"], "the view");
  // An unknown candidate gets an empty list here, where update_candidate refuses the same id.
  EXPECT_EQ(call("candidate_annotations", "{" + d + R"(,"candidate":"cand-x"})"), "ok []");
}

}  // namespace
}  // namespace parimonde::desktop::commands
