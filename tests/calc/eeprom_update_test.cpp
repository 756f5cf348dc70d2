// The update's rules against a scripted controller: each row says what the
// controller does with which request (answer it, lose its answer, answer it
// late, refuse it, store another value, die), and what must hold afterwards:
// the outcome and the stored image word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calc/eeprom_image.h"
#include "calc/eeprom_update.h"
#include "tests/support/eeprom_checksum.h"

namespace {

// What the controller does with one request.
enum class Act {
    Answer,   // carried out and answered
    Lost,     // carried out; its answer is lost
    Late,     // carried out; its answer comes during a later request of the same word and kind
    Owing,    // carried out and answered, but only at its second try: the first try's answer
              // comes during a later request of the same word and kind
    Refused,  // neither carried out nor answered
    NoRoom,   // never reached the daemon: no try found room in the ring
    Garbled,  // a write: the word takes another value; not answered
    Die,      // carried out, not answered, and the daemon is gone from then on
    Gone      // the daemon is gone before this request: nothing is carried out
};

// Request kinds: 'C' SetCalInfo, 'L' SetLinzInfo, 'R' an EEPROM read, 'W' an
// EEPROM write, 'T' the take-over. Occurrences count per kind and word from
// 1; the 64 reads of the image are each word's first read.
const int kEvery = 1000;

struct Rule {
    char kind;
    int address;
    int first;  // occurrences first..last of this kind for this word
    int last;
    Act act;
    int lateBy = 1;  // Late, Owing: the answer comes with this many requests of the word later
};

// The tool is told to end right after this request (kind 0: never; 'S': before
// the update begins).
struct StopAfter {
    char kind = 0;
    int address = 0;
    int occurrence = 1;
};

class ScriptedController : public CEepromUpdateLink {
public:
    ScriptedController(const uint16_t eeprom[EEPROM_WORDS], std::vector<Rule> rules, StopAfter stop)
        : m_Rules(std::move(rules)), m_Stop(stop), m_Stopped(stop.kind == 'S')
    {
        std::memcpy(m_Eeprom, eeprom, sizeof m_Eeprom);
    }

    int SetCalInfo(tagCalInfo*) override { return Request('C', 0, 0, nullptr) == 1; }
    int SetLinzInfo(tagLinzInfo*) override { return Request('L', 0, 0, nullptr) == 1; }
    int ReadWord(uint8_t address, uint16_t* value) override { return Request('R', address, 0, value); }
    int WriteWord(uint8_t address, uint16_t value) override { return Request('W', address, value, nullptr); }
    int TakeOver() override { return Request('T', 0, 0, nullptr) == 1; }
    int DaemonGone() override { return m_Gone ? 1 : 0; }
    int StopAsked() override { return m_Stopped ? 1 : 0; }

    const uint16_t* Eeprom() const { return m_Eeprom; }
    // Every request that reached the controller: "W3" for a write of word 3.
    const std::vector<std::string>& Log() const { return m_Log; }

private:
    // SetCalInfo, SetLinzInfo and the take-over only say answered or not.
    static const int kNotSent = EEPROM_REQUEST_NOT_SENT;

    struct Held {
        int occurrence;  // delivered with this request of the word and kind
        uint16_t value;
    };

    // The first rule for this request; a request no rule names is answered.
    Rule RuleFor(char kind, int address, int occurrence) const
    {
        for (const Rule& rule : m_Rules)
            if (rule.kind == kind && rule.address == address && occurrence >= rule.first &&
                occurrence <= rule.last)
                return rule;
        return {kind, address, occurrence, occurrence, Act::Answer};
    }

    int Request(char kind, int address, uint16_t writeValue, uint16_t* readValue)
    {
        if (m_Gone)
            return kNotSent;  // nobody reads the ring: the requests are not sent
        const std::pair<char, int> word(kind, address);
        const int occurrence = ++m_Count[word];
        const Rule rule = RuleFor(kind, address, occurrence);
        const Act act = rule.act;
        if (act == Act::Gone) {
            m_Gone = true;
            return kNotSent;
        }
        if (act == Act::NoRoom)
            return kNotSent;
        m_Log.push_back(std::string(1, kind) + std::to_string(address));
        if (kind == 'W' && act != Act::Refused)
            m_Eeprom[address] = act == Act::Garbled ? static_cast<uint16_t>(writeValue ^ 0x0F0F) : writeValue;
        const uint16_t own = m_Eeprom[address];

        // An answer held back from an earlier request of the word comes first;
        // the request's own answer, when it comes, comes after it.
        bool answered = false;
        uint16_t value = 0;
        std::vector<Held>& held = m_Held[word];
        for (auto it = held.begin(); it != held.end();) {
            if (it->occurrence == occurrence) {
                answered = true;
                value = it->value;
                it = held.erase(it);
            } else {
                ++it;
            }
        }
        if (act == Act::Answer || act == Act::Owing) {
            answered = true;
            value = own;
        }
        if (act == Act::Late || act == Act::Owing) {
            held.push_back({occurrence + rule.lateBy, own});
        } else if (act == Act::Die) {
            m_Gone = true;
        }
        if (m_Stop.kind == kind && m_Stop.address == address && m_Stop.occurrence == occurrence)
            m_Stopped = true;
        if (answered && readValue)
            *readValue = value;
        if (act == Act::Owing)
            return EEPROM_REQUEST_ANSWERED_OWING;
        return answered ? EEPROM_REQUEST_ANSWERED : EEPROM_REQUEST_UNANSWERED;
    }

    uint16_t m_Eeprom[EEPROM_WORDS];
    std::vector<Rule> m_Rules;
    StopAfter m_Stop;
    bool m_Stopped;
    bool m_Gone = false;
    std::map<std::pair<char, int>, int> m_Count;
    std::map<std::pair<char, int>, std::vector<Held>> m_Held;
    std::vector<std::string> m_Log;
};

// The image the controller holds before the update: word a holds
// 0x2000 + 11a, word 63 its good checksum.
void SeedImage(uint16_t image[EEPROM_WORDS])
{
    for (int a = 0; a < EEPROM_CHECKSUM_WORD; ++a)
        image[a] = static_cast<uint16_t>(0x2000 + 11 * a);
    image[EEPROM_CHECKSUM_WORD] = ImageChecksum(image);
}

// The four-point corners: all eight differ from the seeded words, or (when
// keepFirstThree) the first three equal them, so that those words need no
// write-back.
tagCalInfo Corners(bool keepFirstThree)
{
    int16_t values[8] = {300, 250, 3700, 200, 320, 3850, 3750, 3800};
    if (keepFirstThree)
        for (int a = 0; a < 3; ++a)
            values[a] = static_cast<int16_t>(0x2000 + 11 * a);
    tagCalInfo corners;
    std::memcpy(&corners, values, sizeof corners);
    return corners;
}

// A linearisation whose every word 8-40 differs from the seeded ones.
tagLinzInfo Linearisation()
{
    tagLinzInfo linz;
    const int16_t raw[8] = {310, 260, 3690, 210, 330, 3840, 3740, 3790};
    std::memcpy(&linz.m_Corner, raw, sizeof raw);
    for (int i = 0; i < 25; ++i) {
        linz.m_Delta[i].m_dx = static_cast<int16_t>(i % 7 - 3);
        linz.m_Delta[i].m_dy = static_cast<int16_t>(2 - i % 5);
    }
    return linz;
}

enum Which { OLD, NEW };

struct Row {
    const char* name;
    bool linearisation;
    bool keepFirstThree;
    std::vector<Rule> rules;
    StopAfter stop;
    int outcome;
    Which image;                                // what the EEPROM holds afterwards ...
    std::vector<std::pair<int, Which>> except;  // ... but for these words
    int requests;                               // requests that reached the controller; -1: not counted
};

const std::vector<Row>& Rows()
{
    const int every = kEvery;
    static const std::vector<Row> rows = {
        // Every request answered: the new image, sealed and taken over, with
        // not one request more than the update's own.
        {"all answered, 4 points", false, false, {}, {}, EEPROM_UPDATE_STORED, NEW, {}, 1 + 64 + 9 + 1},
        {"all answered, 25 points", true, false, {}, {}, EEPROM_UPDATE_STORED, NEW, {}, 2 + 64 + 42 + 1},
        // A write carried out whose answer is lost: the read-back shows it.
        {"write answer lost", false, false, {{'W', 3, 1, 1, Act::Lost}}, {}, EEPROM_UPDATE_STORED, NEW, {},
         1 + 64 + 10 + 1},
        // A write refused once: the read-back shows the old value. The second
        // write's answer may be the first one's come late, so the word is
        // read back once more.
        {"write refused once", false, false, {{'W', 3, 1, 1, Act::Refused}}, {}, EEPROM_UPDATE_STORED, NEW, {},
         1 + 64 + 12 + 1},
        // A word refused for good, its read-backs answered: the words changed
        // before it go back, and the old image holds; no take-over.
        {"word refused for good", false, false, {{'W', 3, 1, every, Act::Refused}}, {}, EEPROM_UPDATE_FAILED,
         OLD, {}, 1 + 64 + 3 + 4 + 3},
        {"checksum word refused for good", false, false, {{'W', 63, 1, every, Act::Refused}}, {},
         EEPROM_UPDATE_FAILED, OLD, {}, -1},
        {"linearisation word refused for good", true, false, {{'W', 20, 1, every, Act::Refused}}, {},
         EEPROM_UPDATE_FAILED, OLD, {}, -1},
        // A word that takes another value: the read-back shows neither the
        // new value nor the old, so the word is not taken for stored, and it
        // goes back (first) with the others.
        {"read-back shows another value", false, false, {{'W', 2, 1, 2, Act::Garbled}}, {},
         EEPROM_UPDATE_FAILED, OLD, {}, -1},
        // The rollback goes last word first: the daemon gone at the second
        // write-back leaves the first words new.
        {"rollback last first", false, false,
         {{'W', 3, 1, every, Act::Refused}, {'W', 1, 2, 2, Act::Gone}}, {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD,
         {{0, NEW}, {1, NEW}}, -1},
        // A write answered late, its word then refused: the late answer comes
        // with the write-back of the old value, which was refused too. It
        // cannot say which write it answers, and nothing read back shows the
        // old value: the image may be damaged.
        {"late write answer taken for the write-back", false, false,
         {{'W', 0, 1, 1, Act::Late, 2}, {'W', 0, 2, every, Act::Refused}, {'R', 0, 2, every, Act::Refused}}, {},
         EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{0, NEW}}, -1},
        {"late write answer, earlier words unchanged", false, true,
         {{'W', 3, 1, 1, Act::Late, 2}, {'W', 3, 2, every, Act::Refused}, {'R', 3, 2, every, Act::Refused}}, {},
         EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{3, NEW}}, -1},
        {"late write answer, 9 points", true, false,
         {{'W', 20, 1, 1, Act::Late, 2}, {'W', 20, 2, every, Act::Refused}, {'R', 20, 2, every, Act::Refused}}, {},
         EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{20, NEW}}, -1},
        // An earlier word's write answered late, its answer coming with that
        // word's write-back, which was refused: the read-back shows the word
        // still new, so it is written back once more and read again.
        {"late write answer of a word written back", false, false,
         {{'W', 2, 1, 1, Act::Late}, {'W', 2, 2, 2, Act::Refused}, {'W', 3, 1, every, Act::Refused}}, {},
         EEPROM_UPDATE_FAILED, OLD, {}, 1 + 64 + 4 + 4 + 4 + 2},
        // A read-back that found no room in the ring can leave no answer out:
        // the next read-back is believed.
        {"read-back found no room", false, false, {{'W', 0, 1, 1, Act::Lost}, {'R', 0, 2, 2, Act::NoRoom}}, {},
         EEPROM_UPDATE_STORED, NEW, {}, 1 + 64 + 9 + 2 + 1},
        // A read-back answered late shows what the word held before the write
        // that followed it: taken for the read-back after that write, it would
        // call the word unchanged and leave it new.
        {"late read-back answer", false, false,
         {{'W', 0, 1, 1, Act::Refused},
          {'R', 0, 2, 2, Act::Late},
          {'W', 0, 2, 2, Act::Lost},
          {'R', 0, 3, 3, Act::Refused}},
         {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {}, -1},
        // A request answered while another of its tries had reached the
        // daemon still owes that try's answer, which can answer a later
        // request of the word: a write's for a write-back, a read-back's or
        // an image read's (the old value) for a read-back after a write that
        // was carried out. Taken for its own, it would call the image as it
        // was; the word's content is not known, and the image is left
        // unsealed.
        {"write answered by its second try, the other answer taken for a write-back", false, false,
         {{'W', 3, 1, 1, Act::Owing}, {'W', 3, 2, every, Act::Refused}, {'W', 4, 1, every, Act::Refused}}, {},
         EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{0, NEW}, {1, NEW}, {2, NEW}, {3, NEW}}, -1},
        {"read-back answered by its second try, the other answer taken for the next", false, false,
         {{'W', 0, 1, 1, Act::Refused},
          {'R', 0, 2, 2, Act::Owing},
          {'W', 0, 2, 2, Act::Late},
          {'R', 0, 3, every, Act::Refused},
          {'W', 0, 3, every, Act::Refused}},
         {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{0, NEW}}, -1},
        {"read-back answered by its second try, at the checksum word", false, false,
         {{'W', 63, 1, 1, Act::Refused},
          {'R', 63, 2, 2, Act::Owing},
          {'W', 63, 2, 2, Act::Late},
          {'R', 63, 3, every, Act::Refused},
          {'W', 63, 3, every, Act::Refused}},
         {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{63, NEW}}, -1},
        {"image read answered by its second try, the other answer taken for a read-back", true, false,
         {{'R', 20, 1, 1, Act::Owing, 2},
          {'W', 20, 1, 1, Act::Lost},
          {'R', 20, 2, 2, Act::NoRoom},
          {'W', 20, 2, every, Act::Refused},
          {'R', 20, 3, every, Act::Refused}},
         {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{20, NEW}}, -1},
        // The last write-back of a word whose content is unknown (its
        // read-backs found no room) is answered by the first write's late
        // answer: only the read-back after it tells that the word is new.
        {"in-doubt write-back after read-backs that found no room", false, false,
         {{'W', 0, 1, 1, Act::Late, 2}, {'R', 0, 2, 3, Act::NoRoom}, {'W', 0, 2, every, Act::Refused}}, {},
         EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD, {{0, NEW}}, 1 + 64 + 3 + 1},
        // The daemon gone: before the writes nothing changes; while it holds
        // a write, or at the checksum, the image is left unsealed; at the
        // take-over the new image is stored.
        {"gone during the reads", false, false, {{'R', 10, 1, 1, Act::Gone}}, {}, EEPROM_UPDATE_FAILED, OLD, {},
         1 + 10},
        {"gone holding a write", false, false, {{'W', 3, 1, 1, Act::Die}}, {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED,
         OLD, {{0, NEW}, {1, NEW}, {2, NEW}, {3, NEW}}, 1 + 64 + 4},
        // What the first read-back showed no longer holds once the word has
        // been written again.
        {"gone holding a word's second write", false, false,
         {{'W', 0, 1, 1, Act::Refused}, {'W', 0, 2, 2, Act::Die}}, {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED, OLD,
         {{0, NEW}}, 1 + 64 + 3},
        {"gone at the checksum", true, false, {{'W', 63, 1, 1, Act::Gone}}, {}, EEPROM_UPDATE_IMAGE_LEFT_MIXED,
         NEW, {{63, OLD}}, 2 + 64 + 41},
        {"gone at the take-over", false, false, {{'T', 0, 1, 1, Act::Die}}, {}, EEPROM_UPDATE_NOT_SYNCED, NEW,
         {}, 1 + 64 + 9 + 1},
        // Unanswered before the first write: the update ends there.
        {"live data unanswered", false, false, {{'C', 0, 1, 1, Act::Lost}}, {}, EEPROM_UPDATE_FAILED, OLD, {}, 1},
        {"linearisation record unanswered", true, false, {{'L', 0, 1, 1, Act::Refused}}, {}, EEPROM_UPDATE_FAILED,
         OLD, {}, 2},
        {"read unanswered", false, false, {{'R', 40, 1, 1, Act::Lost}}, {}, EEPROM_UPDATE_FAILED, OLD, {}, 1 + 41},
        // Told to end: before the first EEPROM word nothing more is sent;
        // once a word is written the update goes to its end.
        {"stop before the update", false, false, {}, {'S', 0, 1}, EEPROM_UPDATE_STOPPED, OLD, {}, 0},
        {"stop after the live data", true, false, {}, {'C', 0, 1}, EEPROM_UPDATE_STOPPED, OLD, {}, 1},
        {"stop during the reads", false, false, {}, {'R', 4, 1}, EEPROM_UPDATE_STOPPED, OLD, {}, 1 + 5},
        {"stop after the last read", false, false, {}, {'R', 63, 1}, EEPROM_UPDATE_STOPPED, OLD, {}, 1 + 64},
        {"stop after the first word", false, false, {}, {'W', 0, 1}, EEPROM_UPDATE_STORED, NEW, {}, 1 + 64 + 9 + 1},
    };
    return rows;
}

TEST(EepromUpdate, EachScriptedControllerEndsWithTheImageItsOutcomeNames)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        uint16_t old[EEPROM_WORDS];
        SeedImage(old);
        tagCalInfo corners = Corners(row.keepFirstThree);
        tagLinzInfo linz = Linearisation();
        uint16_t fresh[EEPROM_WORDS];
        ASSERT_EQ(1, row.linearisation ? BuildLinzImage(old, nullptr, &corners, &linz, fresh)
                                       : BuildCal4PImage(old, nullptr, &corners, fresh));

        ScriptedController controller(old, row.rules, row.stop);
        EXPECT_EQ(row.outcome, RunEepromUpdate(controller, &corners, row.linearisation ? &linz : nullptr));

        uint16_t expected[EEPROM_WORDS];
        std::memcpy(expected, row.image == NEW ? fresh : old, sizeof expected);
        for (const auto& word : row.except)
            expected[word.first] = (word.second == NEW ? fresh : old)[word.first];
        for (int a = 0; a < EEPROM_WORDS; ++a) {
            EXPECT_EQ(expected[a], controller.Eeprom()[a]) << "word " << a;
        }
        if (row.requests >= 0) {
            EXPECT_EQ(static_cast<size_t>(row.requests), controller.Log().size());
        }
        // Whatever the ending, the take-over follows only a new image.
        const bool tookOver = !controller.Log().empty() && controller.Log().back() == "T0";
        EXPECT_EQ(row.outcome == EEPROM_UPDATE_STORED || row.outcome == EEPROM_UPDATE_NOT_SYNCED, tookOver);
    }
}

// A four-point update over an image whose checksum is bad writes nothing and
// asks no take-over; a linearisation rewrites the words it owns and seals it.
TEST(EepromUpdate, DamagedImageIsSealedOnlyByALinearisation)
{
    for (const bool linearisation : {false, true}) {
        SCOPED_TRACE(linearisation ? "linearisation" : "four points");
        uint16_t damaged[EEPROM_WORDS];
        SeedImage(damaged);
        damaged[50] ^= 0x0100;
        tagCalInfo corners = Corners(false);
        tagLinzInfo linz = Linearisation();
        ScriptedController controller(damaged, {}, {});
        const int outcome = RunEepromUpdate(controller, &corners, linearisation ? &linz : nullptr);
        if (!linearisation) {
            EXPECT_EQ(EEPROM_UPDATE_IMAGE_DAMAGED, outcome);
            EXPECT_EQ(0, std::memcmp(damaged, controller.Eeprom(), sizeof damaged));
            EXPECT_EQ(65u, controller.Log().size());  // the live data and the reads
            continue;
        }
        uint16_t sealed[EEPROM_WORDS];
        ASSERT_EQ(1, BuildLinzImage(damaged, nullptr, &corners, &linz, sealed));
        EXPECT_EQ(EEPROM_UPDATE_STORED, outcome);
        EXPECT_EQ(0, std::memcmp(sealed, controller.Eeprom(), sizeof sealed));
        EXPECT_EQ(damaged[50], controller.Eeprom()[50]);  // not the tool's: kept as read
    }
}

}  // namespace
