/*
 * Checks the SPAKE2 exchange against python-spake2 and against input it must refuse. A side is
 * started with a code, two identities and a scalar, either given (start_with) or drawn (start);
 * its 33-byte message goes to the other side, whose finish turns it into the key. The comparisons
 * go from recorded bytes, to the Python library run on the same scalars, to live exchanges with
 * fresh ones. The last two tests cover malformed messages and a random source that fails.
 */
#include "network/pairing/spake2.hpp"

#include <gtest/gtest.h>

#include "network/pairing/random.hpp"
#include "network/pairing/tests/child.hpp"
#include "network/pairing/tests/hex.hpp"

namespace parimonde::network::pairing {
namespace {

using testing::hex;
using testing::key_of_hex;
using testing::unhex;

// Scalars given as they sit in memory (little-endian); python-spake2 draws the same ones
// from 64 bytes of "entropy" read big-endian.
const char* const kScalarA = "275a174ad03fe2575cd01bc64f1a51e61012131415161718191a1b1c1d1e1f00";
// Both scalars end in a zero byte, the highest one in little-endian order, so each is below 2^248
// and already under the group order; reducing it modulo that order changes nothing.
const char* const kScalarB = "6dd24bb0bb99ddc7cfb64ca0b246b3dc3032333435363738393a3b3c3d3e3f00";

// Values python-spake2 0.8 gives for "password", "idA", "idB" and the scalars above.
TEST(Spake2, MatchesTheLibraryOnFixedScalars) {
  EXPECT_EQ(hex(password_scalar("password").span()),
            "471b4e67302ba4f03b095c8acdfadf9f32977a1baac193085aa11b161b97c507");
  auto a = Spake2::start_with(Side::A, "password", "idA", "idB", key_of_hex(kScalarA));
  auto b = Spake2::start_with(Side::B, "password", "idA", "idB", key_of_hex(kScalarB));
  ASSERT_TRUE(a && b);
  // The first byte is the sender's side, 0x41 for 'A' and 0x42 for 'B'; the 32 bytes after it are
  // the encoded element.
  EXPECT_EQ(hex(a->message()),
            "414e4b6799cff5be635f1533f54d4b61b97287ca8530f0d3dc7bf709b26d2a27eb");
  EXPECT_EQ(hex(b->message()),
            "4288fe19fb8ddd176903467b7aea8c6be002d490cb39b57be4652c21cc3718314c");
  auto ka = a->finish(b->message());
  auto kb = b->finish(a->message());
  ASSERT_TRUE(ka && kb);
  EXPECT_EQ(hex(ka->span()), "c60e45c617e73d611cafd766dc062c4309cb0119ab920a51ddd4757909b597a1");
  EXPECT_EQ(*ka, *kb);
}

// The same scalars given to python-spake2 as its 64 bytes of "entropy", read big-endian.
const char* const kFixed = R"(
import sys
from spake2 import SPAKE2_A, SPAKE2_B
x, y = (int.from_bytes(bytes.fromhex(h), "little") for h in sys.argv[1:3])
a = SPAKE2_A(b"password", idA=b"idA", idB=b"idB", entropy_f=lambda n: x.to_bytes(n, "big"))
b = SPAKE2_B(b"password", idA=b"idA", idB=b"idB", entropy_f=lambda n: y.to_bytes(n, "big"))
ma, mb = a.start(), b.start()
print(ma.hex(), mb.hex(), a.finish(mb).hex(), b.finish(ma).hex())
)";

TEST(Spake2, MatchesTheLibraryRunOnTheSameScalars) {
  // The scalars arrive as sys.argv[1] and [2]; the script answers with one line of four hex
  // fields: both messages, then each side's key.
  testing::Child library({testing::kPython, "-c", kFixed, kScalarA, kScalarB});
  ASSERT_TRUE(library.started());
  const auto said = library.read_line();
  ASSERT_TRUE(said);
  auto a = Spake2::start_with(Side::A, "password", "idA", "idB", key_of_hex(kScalarA));
  auto b = Spake2::start_with(Side::B, "password", "idA", "idB", key_of_hex(kScalarB));
  ASSERT_TRUE(a && b);
  const std::string key = hex(a->finish(b->message())->span());
  // The key stands twice because the script prints what both of its sides computed, and both must
  // equal the one computed here.
  EXPECT_EQ(*said, hex(a->message()) + " " + hex(b->message()) + " " + key + " " + key);
}

// One side here, the other python-spake2 in its own process, each with fresh scalars.
const char* const kPeer = R"(
import sys
from spake2 import SPAKE2_A, SPAKE2_B
side, code, ida, idb = sys.argv[1:5]
s = (SPAKE2_A if side == "A" else SPAKE2_B)(code.encode(), idA=ida.encode(), idB=idb.encode())
print(s.start().hex(), flush=True)
print(s.finish(bytes.fromhex(sys.stdin.readline().strip())).hex(), flush=True)
)";

TEST(Spake2, AgreesWithTheLibraryEitherWayOnlyOnOneCode) {
  struct Case {
    Side ours;
    const char* our_code;
    const char* their_code;
    bool equal;
  };
  // Codes count as written: a change of letter case or of the last character alone is enough to
  // split the keys.
  const Case cases[] = {
      {Side::A, "K7Q2ZD", "K7Q2ZD", true},
      {Side::B, "K7Q2ZD", "K7Q2ZD", true},
      {Side::A, "K7Q2ZD", "k7q2zd", false},
      {Side::B, "K7Q2ZD", "K7Q2ZE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.our_code) + " against " + c.their_code);
    const std::string their_side = c.ours == Side::A ? "B" : "A";
    // The identities keep their places, judge as idA and host as idB, whichever side runs here;
    // swapping them with the side would change the key.
    testing::Child peer({testing::kPython, "-c", kPeer, their_side, c.their_code, "parimonde judge",
                         "parimonde host"});
    ASSERT_TRUE(peer.started());
    auto ours = Spake2::start(c.ours, c.our_code, "parimonde judge", "parimonde host");
    ASSERT_TRUE(ours);
    // The script prints its message before it reads, so reading first cannot leave both processes
    // waiting; its key line comes only after ours is written.
    const auto their_message = peer.read_line();
    ASSERT_TRUE(their_message);
    peer.write_line(hex(ours->message()));
    const auto their_key = peer.read_line();
    ASSERT_TRUE(their_key);
    auto our_key = ours->finish(as_bytes(unhex(*their_message)));
    ASSERT_TRUE(our_key);
    // A wrong code is no error in finish: both sides still get a key, and only comparing the keys
    // tells.
    EXPECT_EQ(hex(our_key->span()) == *their_key, c.equal);
  }
}

TEST(Spake2, RefusesWhatIsNotTheOtherSidesElement) {
  auto a = Spake2::start_with(Side::A, "password", "idA", "idB", key_of_hex(kScalarA));
  auto b = Spake2::start_with(Side::B, "password", "idA", "idB", key_of_hex(kScalarB));
  ASSERT_TRUE(a && b);
  const std::string good(reinterpret_cast<const char*>(b->message().data()), 33);
  std::string own(reinterpret_cast<const char*>(a->message().data()), 33);
  own[0] = 'B';  // this side's own element, reflected under the other side's byte
  // Two wrong lengths (32 and 34 bytes), two wrong side bytes, then well-framed messages whose
  // element has to be refused.
  const std::string cases[] = {
      good.substr(0, 32),
      good + "x",
      "A" + good.substr(1),  // a message from its own side
      "S" + good.substr(1),
      "B" + std::string(32, '\xff'),              // not a point
      "B" + unhex("01") + std::string(31, '\0'),  // the identity
      "B" + unhex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // order 2
      own,
  };
  for (const auto& inbound : cases) {
    SCOPED_TRACE(hex(inbound));
    auto key = a->finish(as_bytes(inbound));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), NetworkError::unexpected(std::string(kNotPairingMessage)));
  }
}

TEST(Spake2, NoExchangeWithoutRandomBytes) {
  const auto previous = replace_random_source(
      [](std::span<std::uint8_t>) -> support::Result<void, support::RandomError> {
        return std::unexpected(support::RandomError{"Function not implemented (os error 38)"});
      });
  auto a = Spake2::start(Side::A, "password", "idA", "idB");
  // Put back before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would draw from the failing source.
  replace_random_source(previous);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(),
            "the secure random source failed: Function not implemented (os error 38)");
}

}  // namespace
}  // namespace parimonde::network::pairing
