/*
 * Sends one ask and its reply through a pair of matching channels, then checks what each end
 * refuses.
 */
#include "network/pairing/asks.hpp"

#include <gtest/gtest.h>

#include "network/pairing/tests/hex.hpp"

namespace parimonde::network::pairing {
namespace {

using comparators::serve::Ask;
using comparators::serve::Reply;

TEST(Asks, AJudgesAskAndTheHostsAnswerOverOneChannel) {
  Key a, b, seat;
  a.data()[0] = 1;
  b.data()[0] = 2;
  // The two keys swap places, so what one end seals the other can open.
  const Agreed judge(a, b, seat), host(b, a, seat);

  const Ask ask{Ask::Next{"dec-1", "j-1", {comparators::Sense::Image}}};
  auto sent = seal_ask(judge, ask);
  ASSERT_TRUE(sent);
  auto opened = open_ask(host, sent->sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->counter, sent->counter);
  EXPECT_EQ(opened->message, ask);
  // The first opening recorded the counter, so the same sealed ask is refused the second time.
  EXPECT_EQ(open_ask(host, sent->sealed).error(),
            NetworkError::unexpected(std::string(kReceivedBefore)));

  const Reply reply{Reply::Recorded{true}};
  auto answer = seal_reply(host, opened->counter, opened->message.kind_name(), reply);
  ASSERT_TRUE(answer);
  auto got = read_answer(judge, answer->text(), sent->counter, "next");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<Reply>(*got), reply);
  // Reading an answer does not use it up; this second read fails on the kind alone, as the answer
  // was sealed for "next".
  EXPECT_EQ(read_answer(judge, answer->text(), sent->counter, "judge").error(),
            NetworkError::unexpected(std::string(kDifferentQuestion)));

  auto plain = read_answer(
      judge, Reply{Reply::Refused{"pair first: this host does not know you"}}.serialize(),
      sent->counter, "next");
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::get<PlainRefusal>(*plain).because, "pair first: this host does not know you");
  // A refusal may arrive unsealed, since a host that does not know the judge has no channel to
  // seal it with. Other replies in plain text are turned away.
  EXPECT_EQ(read_answer(judge, reply.serialize(), sent->counter, "next").error(),
            NetworkError::unexpected(std::string(kCameBackUnsealed)));
}

}  // namespace
}  // namespace parimonde::network::pairing
