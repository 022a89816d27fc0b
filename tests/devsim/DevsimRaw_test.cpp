// The real quorlin-devsim, spoken to byte for byte over loopback: what each device answers,
// how its misbehaviours show on the wire, how a modify moves it, and what reaches the log.
// Each test plays its devices in a block 127.20.<n>.x of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "DeviceAddressRules.h"
#include "DeviceRecord.h"
#include "DevsimProcess.h"
#include "RawSockets.h"
#include "SimulatorFixtures.h"
#include "Wire.h"

using namespace quorlin;
using namespace quorlin::test;
using namespace std::chrono_literals;

namespace {

// Every device here has model IPC-T, which lets the modify test see that a Model sent in a modify
// is logged but not applied; `more` and `behaviour` go straight to DeviceText and are empty by
// default.
std::string Device(const std::string& ip, const std::string& serial, const std::string& more = "",
                   const std::string& behaviour = "") {
    return DeviceText("IPC-T", ip, serial, more, behaviour);
}

// The records among `datagrams` that decode as replies to round `probeId`.
std::vector<DiscoveredDevice> Replies(const std::vector<protocol::Bytes>& datagrams,
                                      uint32_t probeId) {
    std::vector<DiscoveredDevice> records;
    for (const auto& datagram : datagrams) {
        uint32_t sequence = 0;
        // A datagram is kept only if it decodes as a probe reply and its sequence equals the round
        // asked for. Replies to other rounds and undecodable datagrams are dropped without notice,
        // so a test that counts malformed answers must look at the raw datagrams.
        if (auto record = protocol::DecodeProbeReply(datagram, sequence);
            record && sequence == probeId) {
            records.push_back(*record);
        }
    }
    return records;
}

// A multiset, not a set, so a device that answers three times in one round shows its serial three
// times.
std::multiset<std::string> Serials(const std::vector<DiscoveredDevice>& records) {
    std::multiset<std::string> serials;
    for (const auto& r : records)
        serials.emplace(FieldText(r.SN));
    return serials;
}

protocol::Credentials Credentials(const std::string& user, const std::string& password) {
    protocol::Credentials credentials;
    // The user and password fields are viewed as 32 and 16 char arrays, so the SetFieldText for
    // those widths fills them.
    SetFieldText(reinterpret_cast<char(&)[32]>(*credentials.user.data()), user);
    SetFieldText(reinterpret_cast<char(&)[16]>(*credentials.password.data()), password);
    return credentials;
}

// Always sends sequence 1 and reads exactly one message. The result is nullopt both when nothing
// arrives and when the message does not decode as a login reply.
std::optional<protocol::LoginReply> Login(RawTcp& tcp, const std::string& user,
                                          const std::string& password) {
    tcp.Send(protocol::EncodeLoginRequest(1, Credentials(user, password)));
    const auto message = tcp.Read();
    uint32_t sequence = 0;
    return message ? protocol::DecodeLoginReply(*message, sequence) : std::nullopt;
}

// Only the command varies; the second request field is always 0 and the sequence always 2. In
// these tests 533 is the command the device serves and 534 one it does not know.
std::optional<protocol::ConfigReply> Config(RawTcp& tcp, uint32_t command) {
    tcp.Send(protocol::EncodeConfigRequest(2, {command, 0}));
    const auto message = tcp.Read();
    uint32_t sequence = 0;
    return message ? protocol::DecodeConfigReply(*message, sequence) : std::nullopt;
}

// The status the device answers a modify with, or nullopt when it stays silent.
std::optional<protocol::Status> Modify(const RawUdp& udp, uint16_t port, uint32_t id,
                                       const DiscoveredDevice& record,
                                       std::chrono::milliseconds quiet = 5000ms) {
    udp.Send(protocol::EncodeModifyRequest(id, record), port);
    // Reads until no datagram arrives for `quiet`, skipping anything that is not a modify reply
    // carrying this id. Late probe replies therefore do not end the wait. The no-answer case
    // passes a shorter `quiet` so it need not sit out the 5 s default.
    while (const auto datagram = udp.Next(quiet)) {
        uint32_t sequence = 0;
        if (const auto status = protocol::DecodeModifyReply(*datagram, sequence);
            status && sequence == id) {
            return status;
        }
    }
    return std::nullopt;
}

// Runs a whole probe round and returns the first reply carrying `serial`. On a miss it records a
// non-fatal failure and returns an empty record, so the test goes on and fails at its later
// checks.
DiscoveredDevice Discover(const RawUdp& udp, uint16_t port, uint32_t probeId,
                          const std::string& serial) {
    udp.Send(protocol::EncodeProbe(probeId), port);
    for (const auto& record : Replies(udp.Collect(), probeId)) {
        if (FieldText(record.SN) == serial)
            return record;
    }
    ADD_FAILURE() << serial << " not found in round " << probeId;
    return {};
}

}  // namespace

TEST(DevsimRaw, EachDeviceAnswersEachRoundOnceUnlessListed) {
    // C is set to answer three times per round, so three devices give five replies: A, B, C, C, C.
    DevsimProcess sim(Fleet(Device("127.20.1.2", "A") + Device("127.20.1.3", "B") +
                            Device("127.20.1.4", "C", "", "Duplicates=\"3\"")));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    EXPECT_EQ(sim.Devices(), 3);
    RawUdp udp;
    udp.Send(protocol::EncodeProbe(7), sim.Port());
    auto records = Replies(udp.Collect(), 7);
    EXPECT_EQ(Serials(records), (std::multiset<std::string>{"A", "B", "C", "C", "C"}));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(FieldText(records[0].Eth0.IP), "127.20.1.2");
    EXPECT_EQ(records[0].Port.Private, 34567);
    // Maps each serial to the key a later probe lists to mark that device as already known. For C
    // the map keeps the key of the last of its three replies.
    std::map<std::string, uint64_t> keys;
    for (const auto& record : records)
        keys[std::string(FieldText(record.SN))] = protocol::ReplyKey(record);

    // The same round again (reached by another address, say) gets nothing.
    udp.Send(protocol::EncodeProbe(7), sim.Port());
    // A repeated round gets no datagrams at all, not merely none that decode.
    EXPECT_TRUE(udp.Collect().empty());
    // The next round lists A and C: only B answers.
    udp.Send(protocol::EncodeProbe(8, {0, 1, {keys["A"], keys["C"]}}), sim.Port());
    EXPECT_EQ(Serials(Replies(udp.Collect(), 8)), (std::multiset<std::string>{"B"}));
    // A round in two parts is answered once both are in, leaving out what either lists.
    udp.Send(protocol::EncodeProbe(9, {1, 2, {keys["B"]}}), sim.Port());
    // Part 1 of 2 arrives first. 300 ms of silence shows the device holds its answer until the
    // other part is in, whichever order they come.
    EXPECT_TRUE(udp.Collect(300ms).empty());
    udp.Send(protocol::EncodeProbe(9, {0, 2, {keys["C"]}}), sim.Port());
    // The two parts list B and C between them, so only A answers.
    EXPECT_EQ(Serials(Replies(udp.Collect(), 9)), (std::multiset<std::string>{"A"}));

    // One event per probe datagram received, five in all: round 7, round 7 again, round 8, then
    // part 1 and part 0 of round 9. The indices below follow that order.
    const auto probes = sim.Events("probe");
    ASSERT_EQ(probes.size(), 5u);
    ExpectLogged(probes, {{0, "repeat", "false"},
                          {0, "replies", "5"},
                          {0, "broadcast", "false"},
                          {1, "repeat", "true"},
                          {1, "replies", "0"},
                          {2, "round", "8"},
                          {2, "known", "2"},
                          {2, "replies", "1"},
                          {3, "parts", "2"},
                          {3, "replies", "0"},
                          {4, "part", "0"},
                          {4, "replies", "1"}});
}

TEST(DevsimRaw, DelayedDeviceAnswersLastAndFloodIsDistinct) {
    // SLOW waits 300 ms before answering, and FLOOD answers 200 times, each time as a different
    // device.
    DevsimProcess sim(Fleet(Device("127.20.2.2", "SLOW", "", "ReplyDelayMs=\"300\"") +
                            Device("127.20.2.3", "FAST") +
                            Device("127.20.2.4", "FLOOD", "", "Flood=\"200\"")));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    RawUdp udp;
    const auto sent = std::chrono::steady_clock::now();
    udp.Send(protocol::EncodeProbe(1), sim.Port());
    const auto records = Replies(udp.Collect(1000ms), 1);
    // 200 flood replies plus one each from FAST and SLOW.
    ASSERT_EQ(records.size(), 202u);
    EXPECT_EQ(FieldText(records.back().SN), "SLOW");
    // Measured from the send, so this proves the delay was really waited out, not just that SLOW
    // came last.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    std::set<std::string> flood;
    std::set<std::string> macs;
    for (const auto& r : records) {
        // Flood serials run FLOOD-00000 to FLOOD-00199. Collecting both serials and MACs in sets
        // shows that neither repeats.
        if (FieldText(r.SN).starts_with("FLOOD-")) {
            flood.emplace(FieldText(r.SN));
            macs.insert(MacText(r.Eth0.MAC));
        }
    }
    EXPECT_EQ(flood.size(), 200u);
    EXPECT_EQ(macs.size(), 200u);
    EXPECT_TRUE(flood.count("FLOOD-00000") && flood.count("FLOOD-00199"));
}

TEST(DevsimRaw, EveryMalformedKindFailsToDecode) {
    const char* kinds[] = {"short", "long",     "truncated", "magic",   "version",
                           "type",  "sequence", "status",    "garbage", "empty"};
    std::string devices = Device("127.20.3.2", "GOOD");
    // Ten bad devices at .10 to .19, one per malformation kind, each named after its kind.
    for (int i = 0; i < 10; ++i) {
        devices += Device("127.20.3." + std::to_string(10 + i), std::string("BAD-") + kinds[i], "",
                          std::string("Malformed=\"") + kinds[i] + "\"");
    }
    DevsimProcess sim(Fleet(devices));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    RawUdp udp;
    udp.Send(protocol::EncodeProbe(42), sim.Port());
    const auto datagrams = udp.Collect();
    // One datagram per device: GOOD plus the ten bad ones.
    EXPECT_EQ(datagrams.size(), 11u);  // the empty one arrives as an empty datagram
    const auto records = Replies(datagrams, 42);
    EXPECT_EQ(Serials(records), (std::multiset<std::string>{"GOOD"}));
    // Only the round's number tells the "sequence" reply apart; every other one fails to decode.
    int decodable = 0;
    for (const auto& d : datagrams) {
        uint32_t sequence = 0;
        // Exactly two decode: GOOD with sequence 42, and the "sequence" kind with 42 + 1000.
        // Replies already keeps only the first of these.
        if (protocol::DecodeProbeReply(d, sequence)) {
            ++decodable;
            EXPECT_TRUE(sequence == 42 || sequence == 42 + 1000) << sequence;
        }
    }
    EXPECT_EQ(decodable, 2);
}

TEST(DevsimRaw, LoginConfigLogout) {
    // On CAM, SensorEntry places the sensor at entry 9, LoginFailures refuses the first two
    // logins, and ConfigFails answers the first served config request with Busy.
    DevsimProcess sim(
        Fleet(Device("127.20.4.2", "CAM", "",
                     "Sensor=\"IMX138\" SensorEntry=\"9\" LoginFailures=\"2\" ConfigFails=\"1\"") +
              Device("127.20.4.3", "PLAIN")));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    // LoginFailures: the first two logins are refused whatever they carry; each closes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RawTcp tcp("127.20.4.2", 34567);
        ASSERT_TRUE(tcp.Connected());
        const auto reply = Login(tcp, "admin", "pw");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, protocol::Status::BadCredentials);
        EXPECT_TRUE(tcp.Closed());
    }
    {
        RawTcp tcp("127.20.4.2", 34567);
        // The forced refusals are used up, so this refusal comes from the wrong password itself.
        // It is logged with forced false.
        EXPECT_EQ(Login(tcp, "admin", "wrong")->status, protocol::Status::BadCredentials);
        EXPECT_TRUE(tcp.Closed());
    }
    RawTcp tcp("127.20.4.2", 34567);
    // A config before login is answered, not dropped, and the connection stays usable for the
    // login that follows.
    EXPECT_EQ(Config(tcp, 533)->status, protocol::Status::NotLoggedIn);
    EXPECT_EQ(Login(tcp, "admin", "pw")->status, protocol::Status::Ok);
    EXPECT_EQ(Config(tcp, 534)->status, protocol::Status::UnknownCommand);
    // Busy is an answer, not a disconnect: the very next request on this connection is served.
    EXPECT_EQ(Config(tcp, 533)->status, protocol::Status::Busy);  // ConfigFails
    const auto block = Config(tcp, 533);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->status, protocol::Status::Ok);
    EXPECT_STREQ(block->block.Entry[9].Name, "SensorModel");
    EXPECT_STREQ(block->block.Entry[9].Value, "IMX138");
    // Entries 0 to 8 are all named and none is SensorModel, so the sensor appears only at the
    // configured index.
    for (int i = 0; i < 9; ++i) {
        EXPECT_STRNE(block->block.Entry[i].Name, "SensorModel");
        EXPECT_STRNE(block->block.Entry[i].Name, "");
    }
    // The logout is answered Ok and the device then closes the connection.
    tcp.Send(protocol::EncodeLogoutRequest(3));
    const auto logout = tcp.Read();
    uint32_t sequence = 0;
    ASSERT_TRUE(logout);
    EXPECT_EQ(protocol::DecodeLogoutReply(*logout, sequence), protocol::Status::Ok);
    EXPECT_TRUE(tcp.Closed());

    // A device without a sensor serves no such entry.
    RawTcp plain("127.20.4.3", 34567);
    EXPECT_EQ(Login(plain, "admin", "pw")->status, protocol::Status::Ok);
    const auto other = Config(plain, 533);
    ASSERT_TRUE(other);
    for (const auto& entry : other->block.Entry)
        EXPECT_STRNE(entry.Name, "SensorModel");

    // Five logins: the two forced refusals, the wrong password, CAM's success and PLAIN's success.
    const auto logins = sim.Events("login");
    ASSERT_EQ(logins.size(), 5u);
    ExpectLogged(logins, {{0, "forced", "true"},
                          {2, "password", "wrong"},
                          {2, "forced", "false"},
                          {3, "user", "admin"},
                          {3, "answer", "Ok"}});
    // Five configs: NotLoggedIn, 534, Busy and Ok on CAM, plus the one on PLAIN.
    const auto configs = sim.Events("config");
    ASSERT_EQ(configs.size(), 5u);
    ExpectLogged(configs, {{0, "answer", "NotLoggedIn"},
                           {1, "command", "534"},
                           {2, "reason", "ConfigFails"},
                           {3, "answer", "Ok"}});
    EXPECT_EQ(sim.Events("logout").size(), 1u);
}

TEST(DevsimRaw, BadFramesAndSpoiltLoginRepliesEndTheConnection) {
    DevsimProcess sim(
        Fleet(Device("127.20.5.2", "A") +
              Device("127.20.5.3", "B", "", "Malformed=\"empty\" MalformedReply=\"Login\"") +
              Device("127.20.5.4", "C", "", "Malformed=\"magic\" MalformedReply=\"Login\"")));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    {
        RawTcp tcp("127.20.5.2", 34567);
        // Sixteen bytes that are no frame at all get no reply, and the connection is closed.
        tcp.Send(protocol::Bytes(16, 0xAB));
        EXPECT_TRUE(tcp.Closed());
    }
    {
        RawTcp tcp("127.20.5.2", 34567);
        tcp.Send(protocol::EncodeProbe(1));  // a well-formed message that does not belong here
        EXPECT_TRUE(tcp.Closed());
    }
    {
        // B's spoilt login reply is empty, so Login yields nothing to decode and the device then
        // closes.
        RawTcp tcp("127.20.5.3", 34567);
        EXPECT_FALSE(Login(tcp, "admin", "pw"));
        EXPECT_TRUE(tcp.Closed());
    }
    RawTcp tcp("127.20.5.4", 34567);
    // C's reply does arrive but fails to decode, because its magic is spoilt.
    tcp.Send(protocol::EncodeLoginRequest(1, Credentials("admin", "pw")));
    const auto message = tcp.Read();
    ASSERT_TRUE(message);
    uint32_t sequence = 0;
    EXPECT_FALSE(protocol::DecodeLoginReply(*message, sequence));
}

TEST(DevsimRaw, ModifyMovesTheDeviceAndIsReportedAtTheNextProbe) {
    DevsimProcess sim(Fleet(Device("127.20.6.2", "MOVER") + Device("127.20.6.3", "STAY") +
                            Device("127.20.6.4", "STUBBORN", "", "ModifyFails=\"1\"")));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    RawUdp udp;
    DiscoveredDevice record = Discover(udp, sim.Port(), 1, "MOVER");

    // Named by another MAC: nobody answers, nothing changes.
    DiscoveredDevice stranger = record;
    // Flipping one bit of the last MAC byte makes the record name no device in the fleet. The
    // changed IP would move the device if it were matched anyway.
    stranger.Eth0.MAC[5] ^= 1;
    SetFieldText(stranger.Eth0.IP, "127.20.6.9");
    // The logged answer for this request is "none". 800 ms of quiet is enough to show the silence.
    EXPECT_FALSE(Modify(udp, sim.Port(), 10, stranger, 800ms));

    DiscoveredDevice change = record;
    SetFieldText(change.Eth0.IP, "127.20.6.20");
    SetFieldText(change.Eth0.Mask, "255.255.0.0");
    SetFieldText(change.Eth0.GW, "127.20.0.1");
    // Model is sent but not applied: the next probe still reports IPC-T.
    SetFieldText(change.Model, "ignored");
    EXPECT_EQ(Modify(udp, sim.Port(), 11, change), protocol::Status::Ok);

    // The same request id again, even with other values: the same answer, nothing applied.
    DiscoveredDevice again = change;
    SetFieldText(again.Eth0.IP, "127.20.6.21");
    EXPECT_EQ(Modify(udp, sim.Port(), 11, again), protocol::Status::Ok);

    const DiscoveredDevice now = Discover(udp, sim.Port(), 2, "MOVER");
    EXPECT_EQ(FieldText(now.Eth0.IP), "127.20.6.20");
    EXPECT_EQ(FieldText(now.Eth0.Mask), "255.255.0.0");
    EXPECT_EQ(FieldText(now.Eth0.GW), "127.20.0.1");
    EXPECT_EQ(FieldText(now.Model), "IPC-T");
    {
        // The device's TCP listener moves with the address: the new address accepts connections
        // and the old one no longer does.
        RawTcp moved("127.20.6.20", 34567);
        ASSERT_TRUE(moved.Connected());
        EXPECT_EQ(Login(moved, "admin", "pw")->status, protocol::Status::Ok);
        RawTcp old("127.20.6.2", 34567);
        EXPECT_FALSE(old.Connected());
    }

    // Refusals leave everything where it was.
    struct Refusal {
        const char* what;
        const char* ip;
        const char* mask;
        const char* user = "admin";
        const char* password = "pw";
    };
    const Refusal refusals[] = {
        {"outside loopback", "192.168.1.20", "255.255.255.0"},
        {"taken by another device", "127.20.6.3", "255.0.0.0"},
        {"not an address", "127.20.6.300", "255.0.0.0"},
        {"bad mask", "127.20.6.30", "255.255.0"},
        {"wrong password", "127.20.6.31", "255.0.0.0", "admin", "guess"},
        {"wrong user", "127.20.6.31", "255.0.0.0", "root", "pw"},
        {"no credentials", "127.20.6.31", "255.0.0.0", "", ""},
    };
    // Each refusal gets a fresh id, 20 to 26. A reused id would only replay an earlier answer.
    uint32_t id = 20;
    for (const auto& refusal : refusals) {
        DiscoveredDevice bad = now;
        SetFieldText(bad.Eth0.IP, refusal.ip);
        SetFieldText(bad.Eth0.Mask, refusal.mask);
        SetFieldText(bad.User.U, refusal.user);
        SetFieldText(bad.User.P, refusal.password);
        EXPECT_EQ(Modify(udp, sim.Port(), id++, bad), protocol::Status::Refused) << refusal.what;
    }
    // After seven refusals the device is still at the address the accepted modify gave it, and it
    // still accepts connections there.
    EXPECT_EQ(FieldText(Discover(udp, sim.Port(), 3, "MOVER").Eth0.IP), "127.20.6.20");
    EXPECT_TRUE(RawTcp("127.20.6.20", 34567).Connected());

    // ModifyFails: the first request is refused, the next one applied.
    DiscoveredDevice stubborn = Discover(udp, sim.Port(), 4, "STUBBORN");
    SetFieldText(stubborn.Eth0.IP, "127.20.6.40");
    // ModifyFails=1 refuses the first request even though it is valid. A new id with the same
    // record then succeeds.
    EXPECT_EQ(Modify(udp, sim.Port(), 30, stubborn), protocol::Status::Refused);
    EXPECT_EQ(Modify(udp, sim.Port(), 31, stubborn), protocol::Status::Ok);

    // The log holds every field received and the answer given.
    const auto modifies = sim.Events("modify");
    ASSERT_EQ(modifies.size(), 12u);
    ExpectLogged(modifies, {{0, "answer", "none"},
                            {1, "IP", "127.20.6.20"},
                            {1, "Mask", "255.255.0.0"},
                            {1, "Model", "ignored"},
                            {1, "P", "pw"},
                            {1, "moved", "true"},
                            {2, "repeated", "true"},
                            {3, "reason", "address outside 127.0.0.0/8"},
                            {7, "reason", "wrong user or password"},
                            {10, "reason", "ModifyFails"}});
}

TEST(DevsimRaw, StartupRefusals) {
    TempDir dir;
    // Two devices on one IP with the same port must be refused at startup, just as LoadFleetText
    // refuses them.
    const std::string shared =
        dir.Write("shared.xml", Fleet(Device("127.20.7.2", "A") + Device("127.20.7.2", "B")));
    const std::string good = dir.Write("good.xml", Fleet(Device("127.20.7.2", "A")));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // Each case must exit with code 2 and put the expected text in its output.
    std::vector<Case> cases = {
        {"shared address", {"--fleet", shared, "--port", "0"}, "shares address and port"},
        {"missing file", {"--fleet", dir.Path() + "/none.xml", "--port", "0"}, "none.xml"},
        {"no fleet", {"--port", "0"}, "--fleet FILE or --demo"},
        {"both fleets", {"--demo", "--fleet", good}, "--fleet FILE or --demo"},
        {"bad port", {"--demo", "--port", "70000"}, "--port"},
        {"unknown switch", {"--demo", "--frobnicate"}, "unknown argument"},
        {"bad malformation", {"--demo", "--malformed", "odd"}, "unknown kind"},
        {"udp off loopback", {"--demo", "--port", "0", "--udp-address", "10.0.0.1"}, "127.0.0.0/8"},
        {"card without any address",
         {"--demo", "--port", "0", "--interface", "lo"},
         "--interface needs --allow-any-address"},
        {"card and udp address",
         {"--demo", "--interface", "lo", "--udp-address", "127.0.0.1", "--allow-any-address"},
         "either --interface CARD or --udp-address"},
        {"not a card name",
         {"--demo", "--interface", "../x", "--allow-any-address"},
         "not a network card name"},
        {"log not writable",
         {"--fleet", good, "--port", "0", "--log", "/nonexistent/dir/log"},
         "/nonexistent/dir/log"},
    };
    // Inside a test namespace these switches are honoured, so these refusals can only be checked
    // outside one.
    if (!devsim::InTestNetworkNamespace()) {
        cases.push_back({"any address outside a test namespace",
                         {"--fleet", good, "--port", "0", "--allow-any-address"},
                         "only honoured inside a network namespace made for a test"});
        cases.push_back(
            {"a card outside a test namespace",
             {"--fleet", good, "--port", "0", "--interface", "lo", "--allow-any-address"},
             "only honoured inside a network namespace made for a test"});
    }
    for (const auto& c : cases) {
        const auto result = DevsimProcess::Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos)
            << c.name << ": " << result.output;
    }
}

TEST(DevsimRaw, BusyPortsAreStartupErrors) {
    DevsimProcess first(Fleet(Device("127.20.8.2", "A")));
    ASSERT_TRUE(first.Ready()) << first.Error();
    TempDir dir;
    // The same discovery port, and the same control address on another discovery port.
    const auto sameUdp =
        DevsimProcess::Run({"--fleet", dir.Write("b.xml", Fleet(Device("127.20.8.3", "B"))),
                            "--port", std::to_string(first.Port())});
    EXPECT_EQ(sameUdp.exitCode, 2) << sameUdp.output;
    EXPECT_NE(sameUdp.output.find("discovery port"), std::string::npos) << sameUdp.output;
    // Port 0 gives this process a discovery port of its own, so the failure can only come from the
    // device's TCP endpoint, which the message names.
    const auto sameTcp = DevsimProcess::Run(
        {"--fleet", dir.Write("a.xml", Fleet(Device("127.20.8.2", "A"))), "--port", "0"});
    EXPECT_EQ(sameTcp.exitCode, 2) << sameTcp.output;
    EXPECT_NE(sameTcp.output.find("127.20.8.2:34567"), std::string::npos) << sameTcp.output;
}

TEST(DevsimRaw, SignalsEndItCleanly) {
    // Each signal gets a fresh simulator, and both must end the process with status 0.
    for (const int signal : {SIGTERM, SIGINT}) {
        DevsimProcess sim(Fleet(Device("127.20.9.2", "A")));
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        EXPECT_EQ(sim.Stop(signal), 0);
    }
}

TEST(DevsimRaw, HelpNamesTheOptions) {
    // --help is the one argument list that exits 0 without starting anything.
    const auto result = DevsimProcess::Run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("--demo"), std::string::npos);
}
