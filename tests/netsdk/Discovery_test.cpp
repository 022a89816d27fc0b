// Discovery passes of the real SDK against devices played on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "BlockedThread.h"
#include "DiscoveryCollector.h"
#include "TestDevices.h"

using namespace quorlin;
using namespace quorlin::netsdk::test;

namespace {

std::vector<UdpResponder::Device> Fleet(int count, int firstDuplicates = 1) {
    std::vector<UdpResponder::Device> fleet;
    for (int i = 0; i < count; ++i)
        fleet.push_back({MakeDevice(i), i == 0 ? firstDuplicates : 1});
    return fleet;
}

// A callback that holds its first report until `release` holds, for 2 s at most.
struct HoldingFirstReport {
    std::function<bool()> release;
    std::atomic<int> calls{0};
    std::atomic<bool> holding{false};
    bool released = false;  // read once the pass has returned

    static void Callback(const DiscoveredDevice*, void* user) {
        auto* self = static_cast<HoldingFirstReport*>(user);
        if (self->calls.fetch_add(1) != 0)
            return;
        self->holding = true;
        self->released = Eventually(self->release, 2s);
    }
};

TEST(Discovery, DeliversEveryReplyIncludingDuplicatesBeforeReturning) {
    UdpResponder devices(Fleet(12, /*firstDuplicates=*/3));
    Discovering pass(devices.Target(), {}, 2ms);
    ASSERT_TRUE(pass.registered);
    Collector& collector = pass.collector;

    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    // 11 devices once, one device three times; later rounds list them, so none answers again.
    EXPECT_EQ(collector.Count(), 14u);
    EXPECT_EQ(collector.overlaps.load(), 0);
    EXPECT_EQ(collector.threads.size(), 1u);
    EXPECT_EQ(collector.threads.count(std::this_thread::get_id()), 0u);  // an SDK thread
    std::map<std::string, int> perSerial;
    for (const auto& device : collector.devices)
        ++perSerial[device.SN];
    EXPECT_EQ(perSerial.size(), 12u);
    EXPECT_EQ(perSerial["0262000000"], 3);

    // Reports travel byte for byte.
    const DiscoveredDevice expected = MakeDevice(5);
    bool found = false;
    for (const auto& device : collector.devices) {
        if (std::strcmp(device.SN, expected.SN) == 0) {
            found = std::memcmp(&device, &expected, sizeof device) == 0;
        }
    }
    EXPECT_TRUE(found);

    // Rounds take consecutive identifiers, and each lists every answer heard before it; the
    // next pass goes on from the last identifier with an empty list.
    const auto firstPass = devices.Probes();
    // At least the first round and the eight empty ones that pause the rounds.
    ASSERT_GE(firstPass.size(), 9u);
    for (std::size_t i = 0; i < firstPass.size(); ++i)
        EXPECT_EQ(firstPass[i].id, firstPass[0].id + i);
    EXPECT_EQ(firstPass.front().known, 0u);
    EXPECT_EQ(firstPass.back().known, 12u);
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    EXPECT_EQ(collector.Count(), 28u);
    const auto both = devices.Probes();
    ASSERT_GT(both.size(), firstPass.size());
    EXPECT_EQ(both[firstPass.size()].id, firstPass.back().id + 1);
    EXPECT_EQ(both[firstPass.size()].known, 0u);
}

TEST(Discovery, AsksAgainForLostAnswersAndDeliversEachOnce) {
    // Two devices lose their first answers; one old device answers every round whatever it
    // lists. Every device is delivered, and once.
    std::vector<UdpResponder::Device> fleet = Fleet(6);
    fleet[1].lostReplies = 1;
    fleet[4].lostReplies = 3;
    fleet[5].ignoresKnown = true;
    UdpResponder devices(fleet);
    Discovering pass(devices.Target(), {{"ZQ_NETSDK_QUIET_MS", "300"}});
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    std::map<std::string, int> perSerial;
    for (const auto& device : pass.collector.devices)
        ++perSerial[device.SN];
    EXPECT_EQ(perSerial.size(), 6u);
    for (const auto& [serial, count] : perSerial)
        EXPECT_EQ(count, 1) << serial;
    // The device lost three times was asked a fourth time.
    EXPECT_GE(devices.ProbeCount(), 4);
}

TEST(Discovery, EndsAfterTheQuietTimeWithoutReplies) {
    UdpResponder nobody({});
    Discovering pass(nobody.Target(),
                     {{"ZQ_NETSDK_QUIET_MS", "200"}, {"ZQ_NETSDK_PASS_MS", "30000"}});
    Collector& collector = pass.collector;
    const auto start = Clock::now();
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 200ms);  // never before the quiet time has passed
    EXPECT_LT(elapsed, 20s);    // long before the pass limit
    EXPECT_EQ(collector.Count(), 0u);
    EXPECT_GE(nobody.ProbeCount(), 2);
}

TEST(Discovery, ReplyArrivingLateInTheQuietTimeIsStillDelivered) {
    UdpResponder slow(Fleet(2));
    slow.SetReplyDelay(250ms);  // later than the first rounds, which then pause
    Discovering pass(slow.Target(), {{"ZQ_NETSDK_QUIET_MS", "2000"}});
    ZQ_NET_DVR_StartDiscoveryIPC();
    EXPECT_EQ(pass.collector.Count(), 2u);
}

// Answers of new devices keep coming, one every couple of milliseconds, so the quiet time never
// passes and only the pass limit ends the pass. The slow callback falls behind; the reports still
// waiting for it when the limit comes are dropped, and the start returns without delivering them.
TEST(Discovery, EndsAtThePassLimitWhenRepliesKeepComing) {
    UdpResponder first(Fleet(1));
    Discovering pass(first.Target(), {{"ZQ_NETSDK_QUIET_MS", "300"}, {"ZQ_NETSDK_PASS_MS", "800"}},
                     /*work=*/50ms);
    std::atomic<bool> over{false};
    std::atomic<int> sent{0};
    std::atomic<int> sentAtTheLimit{-1};  // sent by the time the limit comes, or the end
    const auto start = Clock::now();
    std::thread stream([&] {
        // Bounded: a pass that the limit does not end outlasts the stream and fails below.
        const auto streamEnd = Clock::now() + 30s;
        if (!Eventually([&] { return first.ProbeCount() > 0 || over; }, 30s) || over)
            return;
        const uint32_t round = first.Probes().front().id;
        const sockaddr_in prober = *first.Prober();
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        for (int n = 1; !over && Clock::now() < streamEnd; ++n) {
            const protocol::Bytes reply = protocol::EncodeProbeReply(round, MakeDevice(1000 + n));
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&prober),
                   sizeof prober);
            ++sent;
            if (sentAtTheLimit < 0 && Clock::now() - start >= 750ms)
                sentAtTheLimit = sent.load();
            std::this_thread::sleep_for(2ms);
        }
        if (sentAtTheLimit < 0)
            sentAtTheLimit = sent.load();
        close(fd);
    });
    ZQ_NET_DVR_StartDiscoveryIPC();
    const auto elapsed = Clock::now() - start;
    const std::size_t delivered = pass.collector.Count();
    over = true;
    stream.join();
    EXPECT_GE(elapsed, 800ms);
    EXPECT_LT(elapsed, 20s);
    // Far more answers had come by the limit than the callback took: the rest were dropped.
    EXPECT_GE(delivered, 1u);
    EXPECT_LT(static_cast<int>(delivered) * 2, sentAtTheLimit.load())
        << delivered << " delivered of " << sentAtTheLimit << " sent by the limit";
    EXPECT_EQ(pass.collector.Count(), delivered);  // nothing after the start returned
}

TEST(Discovery, StopFromAnotherThreadEndsARunningPass) {
    UdpResponder devices(Fleet(1));
    Discovering discovering(devices.Target(), kUntilStopped);
    Collector& collector = discovering.collector;
    auto pass = StartInBackground();
    ASSERT_TRUE(Eventually([&] { return collector.Count() == 1; }));

    const auto stopped = Clock::now();
    EXPECT_EQ(ZQ_NET_DVR_StopDiscoveryIPC(), 1);
    ASSERT_EQ(pass.wait_for(20s), std::future_status::ready);
    EXPECT_LT(Clock::now() - stopped, 20s);
    EXPECT_EQ(pass.get(), 1);
    EXPECT_EQ(collector.Count(), 1u);
}

TEST(Discovery, StopWhenNoPassRunsIsHarmless) {
    UdpResponder devices(Fleet(2));
    Discovering pass(devices.Target());
    EXPECT_EQ(ZQ_NET_DVR_StopDiscoveryIPC(), 1);
    EXPECT_EQ(ZQ_NET_DVR_StopDiscoveryIPC(), 1);
    // The worker's order: stop, then start; the earlier stop does not end the new pass.
    ZQ_NET_DVR_StartDiscoveryIPC();
    EXPECT_EQ(pass.collector.Count(), 2u);
    EXPECT_EQ(ZQ_NET_DVR_StopDiscoveryIPC(), 1);
}

TEST(Discovery, DropsMalformedAndForeignDatagrams) {
    const DiscoveredDevice good = MakeDevice(1);
    UdpResponder devices({{good, 1}});
    Discovering discovering(devices.Target(), {{"ZQ_NETSDK_QUIET_MS", "1500"}});
    Collector& collector = discovering.collector;

    // The pass identifier is learned from the first pass, so that the bad datagrams of the
    // second pass differ from a good reply in one respect only.
    ZQ_NET_DVR_StartDiscoveryIPC();
    ASSERT_EQ(collector.Count(), 1u);
    const uint32_t next = devices.Probes().back().id + 1;

    const protocol::Bytes valid = protocol::EncodeProbeReply(next, MakeDevice(2));
    std::vector<protocol::Bytes> bad;
    bad.push_back(protocol::EncodeProbeReply(next - 1, MakeDevice(3)));  // an earlier pass
    bad.push_back(protocol::EncodeProbeReply(next + 7, MakeDevice(3)));  // another pass
    bad.push_back(protocol::EncodeModifyRequest(next, MakeDevice(3)));   // another type
    bad.push_back(protocol::EncodeProbe(next));                          // our own kind
    bad.push_back(protocol::Bytes(valid.begin(), valid.end() - 1));      // one byte short
    bad.push_back(valid);
    bad.back().push_back(0);  // one byte long
    bad.push_back(valid);
    bad.back()[0] ^= 0xFF;  // magic
    bad.push_back(valid);
    bad.back()[4] = 2;  // version
    bad.push_back(valid);
    bad.back()[12] = 0xFF;                                              // announced length
    bad.push_back(protocol::Bytes(protocol::kMaxMessage + 100, 0x51));  // oversized
    bad.push_back({});                                                  // empty
    bad.push_back(protocol::Bytes(valid.begin(), valid.begin() + 16));  // header alone
    devices.SetExtraDatagrams(bad);

    // A stranger on another port sends garbage and a reply of the right pass: the garbage is
    // dropped, the reply counts, since replies to a broadcast come from any address.
    const int probesBefore = devices.ProbeCount();
    auto pass = StartInBackground();
    ASSERT_TRUE(Eventually([&] { return devices.ProbeCount() > probesBefore; }));
    const auto prober = devices.Prober();  // the second pass's socket
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const protocol::Bytes garbage(300, 0xEE);
    const protocol::Bytes reply = protocol::EncodeProbeReply(next, MakeDevice(4));
    for (const auto* datagram : {&garbage, &reply}) {
        sendto(fd, datagram->data(), datagram->size(), 0,
               reinterpret_cast<const sockaddr*>(&*prober), sizeof *prober);
    }
    close(fd);
    pass.wait();

    std::set<std::string> serials;
    for (const auto& device : collector.devices)
        serials.insert(device.SN);
    EXPECT_EQ(collector.Count(), 3u);
    EXPECT_EQ(serials, (std::set<std::string>{MakeDevice(1).SN, MakeDevice(4).SN}));
}

TEST(Discovery, RecordWithUnterminatedTextsIsDeliveredAsItCame) {
    DiscoveredDevice full = MakeDevice(9);
    std::memset(full.SN, 'S', sizeof full.SN);
    std::memset(full.Model, 'M', sizeof full.Model);
    std::memset(full.Eth0.IP, '9', sizeof full.Eth0.IP);
    UdpResponder devices({{full, 1}});
    Discovering pass(devices.Target());
    ZQ_NET_DVR_StartDiscoveryIPC();
    ASSERT_EQ(pass.collector.Count(), 1u);
    EXPECT_EQ(std::memcmp(&pass.collector.devices[0], &full, sizeof full), 0);
}

TEST(Discovery, CallbackIsNeverEnteredTwiceAtOnce) {
    // Two responders answer together, with duplicates, while the callback takes its time.
    UdpResponder first(Fleet(20, 4));
    std::vector<UdpResponder::Device> more;
    for (int i = 100; i < 120; ++i)
        more.push_back({MakeDevice(i), 2});
    UdpResponder second(more);
    Discovering pass(first.Target() + "," + second.Target(), {}, 3ms);
    Collector& collector = pass.collector;
    ZQ_NET_DVR_StartDiscoveryIPC();
    EXPECT_EQ(collector.Count(), 19u + 4u + 40u);
    EXPECT_EQ(collector.overlaps.load(), 0);
    EXPECT_EQ(collector.threads.size(), 1u);
}

TEST(Discovery, SlowCallbackLosesNoQueuedReply) {
    // Each call outlasts the quiet time; the replies waiting meanwhile are still delivered.
    UdpResponder devices(Fleet(5));
    Discovering pass(devices.Target(), {{"ZQ_NETSDK_QUIET_MS", "50"}}, 150ms);
    ZQ_NET_DVR_StartDiscoveryIPC();
    EXPECT_EQ(pass.collector.Count(), 5u);
}

TEST(Discovery, RoundsGoOnWhileTheCallbackIsBusy) {
    // The devices answer the first round; the first report is held until three more rounds have
    // reached them, which they only do if the callback does not hold up the rounds.
    UdpResponder devices(Fleet(4));
    SdkSession sdk(Discovering::WithTargets(devices.Target(), {}));
    HoldingFirstReport callback;
    callback.release = [&] { return devices.ProbeCount() >= 4; };
    ASSERT_NE(ZQ_NET_DVR_SetDiscoveryCallBack(&HoldingFirstReport::Callback, &callback), 0);
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    EXPECT_TRUE(callback.released);
    EXPECT_EQ(callback.calls.load(), 4);
}

TEST(Discovery, AfterStopOnlyTheCallbackRunningCompletes) {
    // Many devices answer at once; the first report is held while the others are read and
    // wait for the callback, and the pass is stopped meanwhile.
    UdpResponder devices(Fleet(50));
    SdkSession sdk(Discovering::WithTargets(devices.Target(), kUntilStopped));
    HoldingFirstReport callback;
    std::atomic<bool> stopped{false};
    callback.release = [&] { return stopped.load(); };
    ASSERT_NE(ZQ_NET_DVR_SetDiscoveryCallBack(&HoldingFirstReport::Callback, &callback), 0);
    auto pass = StartInBackground();
    ASSERT_TRUE(Eventually([&] { return callback.holding.load(); }));
    // A later round reaching the devices means their answers to the first were read.
    ASSERT_TRUE(Eventually([&] { return devices.ProbeCount() >= 3; }));

    EXPECT_EQ(ZQ_NET_DVR_StopDiscoveryIPC(), 1);
    stopped = true;
    ASSERT_EQ(pass.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(pass.get(), 1);
    EXPECT_TRUE(callback.released);
    EXPECT_EQ(callback.calls.load(), 1);
}

TEST(Discovery, StopAlsoEndsAStartWaitingForItsTurn) {
    UdpResponder devices(Fleet(1));
    Discovering pass(devices.Target(), kUntilStopped);
    auto first = StartInBackground();
    ASSERT_TRUE(Eventually([&] { return pass.collector.Count() == 1; }));
    std::atomic<pid_t> waiter{0};
    auto second = std::async(std::launch::async, [&] {
        waiter = quorlin::test::CurrentThreadId();
        return ZQ_NET_DVR_StartDiscoveryIPC();
    });
    while (waiter == 0)
        std::this_thread::yield();
    // The second start waits behind the first, and is still waiting when the stop comes.
    ASSERT_TRUE(quorlin::test::WaitUntilBlockedOrDone(
        waiter, [&] { return second.wait_for(0s) == std::future_status::ready; }));
    ASSERT_EQ(second.wait_for(0s), std::future_status::timeout);
    ZQ_NET_DVR_StopDiscoveryIPC();
    EXPECT_EQ(first.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(second.wait_for(20s), std::future_status::ready);
}

TEST(Discovery, StartsFromSeveralThreadsRunOneAfterAnother) {
    UdpResponder devices(Fleet(3));
    Discovering pass(devices.Target(), {{"ZQ_NETSDK_QUIET_MS", "100"}});
    Collector& collector = pass.collector;
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([] { ZQ_NET_DVR_StartDiscoveryIPC(); });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(collector.Count(), 9u);
    EXPECT_EQ(collector.overlaps.load(), 0);
}

TEST(Discovery, NothingWorksBeforeInitAndCleanupEndsARunningPass) {
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 0);
    EXPECT_EQ(ZQ_NET_DVR_StopDiscoveryIPC(), 0);
    EXPECT_EQ(ZQ_NET_DVR_SetDiscoveryCallBack(&Collector::Callback, nullptr), 0);
    EXPECT_EQ(ZQ_NET_DVR_Cleanup(), 0);

    UdpResponder devices(Fleet(1));
    const Env settings = Discovering::WithTargets(devices.Target(), kUntilStopped);
    for (const auto& [name, value] : settings)
        setenv(name.c_str(), value.c_str(), 1);
    ASSERT_EQ(ZQ_NET_DVR_Init(), 1);
    Collector collector;
    ZQ_NET_DVR_SetDiscoveryCallBack(&Collector::Callback, &collector);
    auto pass = StartInBackground();
    ASSERT_TRUE(Eventually([&] { return collector.Count() == 1; }));
    EXPECT_EQ(ZQ_NET_DVR_Cleanup(), 1);
    EXPECT_EQ(pass.wait_for(20s), std::future_status::ready);
    for (const auto& entry : settings)
        unsetenv(entry.first.c_str());

    // Init works again, with a fresh registration.
    UdpResponder again(Fleet(2));
    Discovering second(again.Target());
    ZQ_NET_DVR_StartDiscoveryIPC();
    EXPECT_EQ(second.collector.Count(), 2u);
    EXPECT_EQ(collector.Count(), 1u);
}

}  // namespace
