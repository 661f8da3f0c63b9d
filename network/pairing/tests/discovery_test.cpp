#include "network/pairing/discovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/json_write.hpp"

namespace parimonde::network::pairing {
namespace {

using namespace std::chrono_literals;

IpAddress v4(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  return IpAddress::v4_of({a, b, c, d});
}

// Fills the front from head, puts last in the sixteenth byte and leaves zeros between: {0x20,
// 0x01, 0x0d, 0xb8} and 1 give 2001:db8::1. The copy has no bound of its own, so head must hold at
// most 16 bytes.
IpAddress v6(std::initializer_list<unsigned char> head, unsigned char last) {
  std::array<unsigned char, 16> b{};
  std::copy(head.begin(), head.end(), b.begin());
  b[15] = last;
  return IpAddress::v6_of(b);
}

// The tests' layer: remembers what was registered and hands out one event stream the
// test feeds.
struct StandIn final : Mdns {
  struct Log {
    std::vector<ServiceRecord> registered;
    std::vector<std::string> unregistered;
    std::shared_ptr<MdnsEvents> events = std::make_shared<MdnsEvents>();
    bool refuse_browse = false;
    bool refuse_register = false;
  };
  explicit StandIn(std::shared_ptr<Log> log) : log(std::move(log)) {}
  ~StandIn() override { log->events->close(); }
  support::Result<std::shared_ptr<MdnsEvents>, std::string> browse(std::string_view type) override {
    EXPECT_EQ(type, "_parimonde._tcp.local.");
    // A refusal is an answer here, not a test failure; the caller must pass it on.
    if (log->refuse_browse) return std::unexpected(std::string("Bad state"));
    return log->events;
  }
  bool register_service(const ServiceRecord& r) override {
    // A refused record is not logged, so registered holds accepted ones only.
    if (log->refuse_register) return false;
    log->registered.push_back(r);
    return true;
  }
  void unregister(std::string_view name) override { log->unregistered.emplace_back(name); }
  std::shared_ptr<Log> log;
};

Discovery started(const std::shared_ptr<StandIn::Log>& log) {
  auto d = Discovery::start([&]() -> support::Result<std::unique_ptr<Mdns>, std::string> {
    return std::make_unique<StandIn>(log);
  });
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

// Events are handled in order, so once a marker pushed last is listed, so is every event
// before it. Markers (ids starting "~") are left out of the answer.
std::vector<Discovered> settled(Discovery& d, MdnsEvents& events) {
  // The count runs on across calls and tests, so each marker has a new id and one left over from
  // an earlier call can't end the wait too soon.
  static int round = 0;
  const std::string id = "~" + std::to_string(++round);
  const std::string marker = id + "._parimonde._tcp.local.";
  // The marker needs a usable address, since a service without one would not be listed and the
  // wait would run out.
  events.push(ResolvedService{marker, {v4(10, 0, 0, 1)}, 1, {{"h", id}}});
  // 2000 rounds of 5 ms allow at least 10 seconds before giving up.
  for (int i = 0; i < 2000; ++i) {
    // The listing searched for the marker is the one returned, so it includes the effect of the
    // events pushed earlier.
    auto listed = d.found();
    if (std::any_of(listed.begin(), listed.end(), [&](const Discovered& e) { return e.id == id; })) {
      // This removal is only queued, and the next call may still see the marker. That is why the
      // line below drops every id starting with "~", not just this one.
      events.push(RemovedService{marker});
      std::erase_if(listed, [](const Discovered& e) { return e.id.starts_with("~"); });
      return listed;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Records the failure explicitly, as the empty list returned next would satisfy a test that
  // expects nothing listed.
  ADD_FAILURE() << "the browse thread did not catch up";
  return {};
}

// The literals pin the handle for good: the announcing tests below also count on "inst-1" giving
// EEO3BSL6.
TEST(InstanceHandle, IsTheLabelledDigestReadAsEightCharacters) {
  EXPECT_EQ(instance_handle(""), "UFTSNFIZ");
  EXPECT_EQ(instance_handle("inst-1"), "EEO3BSL6");
  EXPECT_EQ(instance_handle("Inst-1"), "M86DWF71");  // letter case is not folded
  EXPECT_EQ(instance_handle("inst-1"), instance_handle(std::string("inst-1")));
}

TEST(Discovered, ListedUnderItsLowestUsableAddressAndItsHandle) {
  struct Case {
    const char* what;
    ResolvedService service;
    std::optional<Discovered> listed;
  };
  // The first label equals the h value in the first case, so the later cases tell the two sources
  // apart: without h the label is used, while an h of WXYZ wins over it.
  const std::string name = "ABCD1234._parimonde._tcp.local.";
  const Case cases[] = {
      {"IPv4 before IPv6, lowest first",
       {name, {v6({0x20, 0x01, 0x0d, 0xb8}, 1), v4(192, 168, 1, 9), v4(10, 1, 2, 3)}, 7000, {{"h", "ABCD1234"}}},
       Discovered{"ABCD1234", {"10.1.2.3", 7000}}},
      {"only link-local", {name, {v6({0xfe, 0x80}, 1), v6({0xfe, 0xbf}, 2)}, 7000, {}}, std::nullopt},
      {"no address", {name, {}, 7000, {}}, std::nullopt},
      {"global IPv6 without brackets",
       {name, {v6({0xfe, 0x80}, 1), v6({0x20, 0x01, 0x0d, 0xb8}, 5), v6({0x20, 0x01, 0x0d, 0xb8}, 1)}, 80, {}},
       Discovered{"ABCD1234", {"2001:db8::1", 80}}},
      {"no h: the first label", {name, {v4(1, 2, 3, 4)}, 1, {{"x", "y"}}}, Discovered{"ABCD1234", {"1.2.3.4", 1}}},
      {"no dot: the whole name", {"plain", {v4(1, 2, 3, 4)}, 1, {}}, Discovered{"plain", {"1.2.3.4", 1}}},
      {"h without a value", {name, {v4(1, 2, 3, 4)}, 1, {{"h", std::nullopt}}}, Discovered{"", {"1.2.3.4", 1}}},
      {"h of broken UTF-8", {name, {v4(1, 2, 3, 4)}, 1, {{"h", "\xC3("}}}, Discovered{"", {"1.2.3.4", 1}}},
      {"H counts as h", {name, {v4(1, 2, 3, 4)}, 1, {{"H", "WXYZ"}}}, Discovered{"WXYZ", {"1.2.3.4", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(discovered_of(c.service), c.listed) << c.what;
}

TEST(Discovered, WrittenAsTheJoinScreenReadsIt) {
  support::json::Writer w;
  write(w, Discovered{"ABCD1234", {"10.0.0.2", 4567}});
  // Compared as text, so the order of the keys and the port being a bare number are part of the
  // check.
  EXPECT_EQ(w.text(), R"({"id":"ABCD1234","at":{"host":"10.0.0.2","port":4567}})");
}

TEST(Discovery, AFailedStartSaysWhyAndTheNextOneCanSucceed) {
  int calls = 0;
  auto log = std::make_shared<StandIn::Log>();
  auto open = [&]() -> support::Result<std::unique_ptr<Mdns>, std::string> {
    // Only the first call fails; the same opener then succeeds, which shows that a failed start is
    // not remembered.
    if (++calls == 1) return std::unexpected(std::string("Daemon not running"));
    return std::make_unique<StandIn>(log);
  };
  auto first = Discovery::start(open);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), "could not reach the host: no multicast: Daemon not running");
  EXPECT_TRUE(Discovery::start(open).has_value());
}

TEST(Discovery, AFailedBrowseIsTheLayersSentence) {
  auto log = std::make_shared<StandIn::Log>();
  log->refuse_browse = true;
  Discovery d = started(log);
  auto browsed = d.browse();
  ASSERT_FALSE(browsed.has_value());
  // Unlike the error from start(), this one carries no added words.
  EXPECT_EQ(browsed.error(), "Bad state");
  EXPECT_TRUE(d.found().empty());
}

TEST(Discovery, AnnouncesOneServiceUnderTheHandle) {
  auto log = std::make_shared<StandIn::Log>();
  Discovery d = started(log);
  ASSERT_TRUE(d.announce("inst-1", 4567));
  ASSERT_EQ(log->registered.size(), 1u);
  const ServiceRecord& r = log->registered[0];
  EXPECT_EQ(r.instance, "EEO3BSL6");
  EXPECT_EQ(r.type, "_parimonde._tcp.local.");
  // The host name is built from the handle too, so the record shows neither the instance id nor
  // the machine's name.
  EXPECT_EQ(r.host, "EEO3BSL6.local.");
  EXPECT_EQ(r.port, 4567);
  EXPECT_EQ(r.txt, (std::vector<std::pair<std::string, std::string>>{{"h", "EEO3BSL6"}}));
  EXPECT_EQ(r.priority, 0);
  EXPECT_EQ(r.weight, 0);
  EXPECT_EQ(r.host_lifetime_s, 120u);
  EXPECT_EQ(r.other_lifetime_s, 4500u);
  // The full name is the instance, a dot and the type; withdraw() must hand exactly this to the
  // layer.
  EXPECT_EQ(d.announced(), std::vector<std::string>{"EEO3BSL6._parimonde._tcp.local."});

  d.withdraw();
  EXPECT_EQ(log->unregistered, std::vector<std::string>{"EEO3BSL6._parimonde._tcp.local."});
  EXPECT_TRUE(d.announced().empty());
  d.withdraw();  // nothing announced: nothing asked
  EXPECT_EQ(log->unregistered.size(), 1u);

  log->refuse_register = true;
  // The refusal comes after a withdrawal, so an empty announced() shows that the failed attempt
  // left no name behind.
  EXPECT_FALSE(d.announce("inst-1", 4567));
  EXPECT_TRUE(d.announced().empty());
}

TEST(Discovery, ListsWhatItHearsInNameOrder) {
  auto log = std::make_shared<StandIn::Log>();
  Discovery d = started(log);
  ASSERT_TRUE(d.browse().has_value());
  auto& events = *log->events;
  EXPECT_TRUE(settled(d, events).empty());

  // BBBB is pushed before AAAA, so the expected order can't come from arrival.
  events.push(ResolvedService{"BBBB._parimonde._tcp.local.", {v4(10, 0, 0, 2)}, 2, {{"h", "BBBB"}}});
  events.push(ResolvedService{"AAAA._parimonde._tcp.local.", {v4(10, 0, 0, 1)}, 1, {{"h", "AAAA"}}});
  // An event of no interest must be passed over without ending the loop, or the marker behind it
  // would never be listed.
  events.push(OtherEvent{});
  EXPECT_EQ(settled(d, events), (std::vector<Discovered>{{"AAAA", {"10.0.0.1", 1}}, {"BBBB", {"10.0.0.2", 2}}}));

  // A new resolve replaces the address; one with nothing usable leaves the earlier one.
  events.push(ResolvedService{"AAAA._parimonde._tcp.local.", {v4(10, 0, 0, 9)}, 1, {{"h", "AAAA"}}});
  events.push(ResolvedService{"BBBB._parimonde._tcp.local.", {v6({0xfe, 0x80}, 1)}, 2, {{"h", "BBBB"}}});
  EXPECT_EQ(settled(d, events), (std::vector<Discovered>{{"AAAA", {"10.0.0.9", 1}}, {"BBBB", {"10.0.0.2", 2}}}));

  // A removal of a name never heard changes nothing; a removal of one heard drops it.
  events.push(RemovedService{"CCCC._parimonde._tcp.local."});
  // Were case folded, this would drop AAAA and leave one entry instead of two.
  events.push(RemovedService{"aaaa._parimonde._tcp.local."});  // names match byte for byte
  EXPECT_EQ(settled(d, events).size(), 2u);
  events.push(RemovedService{"AAAA._parimonde._tcp.local."});
  EXPECT_EQ(settled(d, events), (std::vector<Discovered>{{"BBBB", {"10.0.0.2", 2}}}));
}

TEST(Discovery, ItsOwnServiceIsHiddenOnlyWhileAnnounced) {
  auto log = std::make_shared<StandIn::Log>();
  Discovery d = started(log);
  ASSERT_TRUE(d.browse().has_value());
  ASSERT_TRUE(d.announce("inst-1", 4567));
  auto& events = *log->events;
  // The name equals the one announced, as when the layer hears its own service.
  events.push(ResolvedService{"EEO3BSL6._parimonde._tcp.local.", {v4(10, 0, 0, 5)}, 4567, {{"h", "EEO3BSL6"}}});
  EXPECT_TRUE(settled(d, events).empty());

  d.withdraw();
  // No new resolve was pushed since the entry was hidden, so it must have been kept all along and
  // left out only when listing.
  EXPECT_EQ(settled(d, events), (std::vector<Discovered>{{"EEO3BSL6", {"10.0.0.5", 4567}}}));
  events.push(RemovedService{"EEO3BSL6._parimonde._tcp.local."});
  EXPECT_TRUE(settled(d, events).empty());
}

TEST(Discovery, EndingItWithdrawsAndEndsTheStream) {
  auto log = std::make_shared<StandIn::Log>();
  {
    // The inner scope destroys the Discovery before the checks, so the withdrawal they find comes
    // from its destruction and not from a call by the test.
    Discovery d = started(log);
    ASSERT_TRUE(d.browse().has_value());
    ASSERT_TRUE(d.announce("inst-1", 1));
  }
  EXPECT_EQ(log->unregistered, std::vector<std::string>{"EEO3BSL6._parimonde._tcp.local."});
  // With no events pushed, having no next one means the stream was closed.
  EXPECT_FALSE(log->events->next().has_value());
}

}  // namespace
}  // namespace parimonde::network::pairing
