#include "sim/eeprom_file.h"
#include "sim/namespace_ids.h"
#include "sim/number_text.h"
#include "sim/quoted_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const uint16_t kIdentityCorners[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

// As many links as the kernel itself follows before it gives up with ELOOP.
const int kMaxLinkHops = 40;

// The folder part and the name part of a path.
std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that path names once every symbolic link at its end is followed;
// it need not exist (a dangling link names the file it would create).
int FollowLinks(const std::string& path, std::string& target, std::string& error)
{
    target = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        char next[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), next, sizeof next);
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT)
                return 1;  // not a link, or nothing there yet: this is the file
            error = "cannot write EEPROM file " + path + ": " + std::strerror(errno);
            return 0;
        }
        if (static_cast<size_t>(n) == sizeof next) {
            error = "cannot write EEPROM file " + path + ": a link's target is too long";
            return 0;
        }
        const std::string link(next, static_cast<size_t>(n));
        // A relative link counts from the folder that holds the link.
        target = link[0] == '/' ? link : Folder(target) + "/" + link;
    }
    error = "cannot write EEPROM file " + path + ": " + std::strerror(ELOOP);
    return 0;
}

// Whether the capability is in this thread's effective set.
bool HasEffectiveCapability(int capability)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

// Whether an image can be saved as target, the file that path names once its
// links are followed (see CheckEepromFileSavable).
int CheckSavable(const std::string& path, const std::string& target, std::string& error)
{
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            error = "EEPROM file " + path + " is not a regular file";
            return 0;
        }
        // Read-only for everyone: root, whom no permission stops, leaves it too.
        if ((st.st_mode & 0222) == 0) {
            error = "EEPROM file " + path + " is read-only: it is not overwritten";
            return 0;
        }
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            error = "cannot write EEPROM file " + path + ": " + std::strerror(errno);
            return 0;
        }
    } else if (errno != ENOENT) {
        error = "cannot write EEPROM file " + path + ": " + std::strerror(errno);
        return 0;
    }
    // The save creates its temporary file in the folder, renames it there and
    // opens the folder to sync it.
    const std::string folder = Folder(target);
    if (faccessat(AT_FDCWD, folder.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
        error = "cannot write EEPROM file " + path + ": folder " + folder + ": " + std::strerror(errno);
        return 0;
    }
    // In a sticky folder (/tmp) the rename may replace only a file of this
    // user's, or any file in a folder of this user's; CAP_FOWNER lifts the
    // rule, as it does for root. Root of a user namespace has it only over a
    // file whose owner and group the namespace maps: another user's file in
    // /tmp is out of its reach under `unshare --map-root-user`.
    struct stat folderSt;
    if (exists && stat(folder.c_str(), &folderSt) == 0 && (folderSt.st_mode & S_ISVTX) != 0 &&
        st.st_uid != geteuid() && folderSt.st_uid != geteuid()) {
        const std::string refused = "cannot write EEPROM file " + path + ": folder " + folder +
                                    " is sticky, and neither it nor the file belongs to this user";
        // The file was readable (it is read before this check): a copy of it
        // in a folder of the user's own keeps its image and can be replaced.
        const std::string remedy = "; use a file in a folder of your own (a copy of this one keeps its image)";
        if (!HasEffectiveCapability(CAP_FOWNER)) {
            error = refused + ": " + std::strerror(EPERM) + remedy;
            return 0;
        }
        if (!UidMappedHere(st.st_uid) || !GidMappedHere(st.st_gid)) {
            error = refused + ", whose CAP_FOWNER does not reach a file whose owner or group this user namespace "
                              "does not map: " + std::strerror(EPERM) + remedy;
            return 0;
        }
    }
    return 1;
}

// Puts a folder's entries on disk (a rename in it lasts through a power
// loss only then). A file system that cannot sync a folder (EINVAL) has no
// more to give.
int SyncFolder(const std::string& path, const std::string& folder, std::string& error)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || (fsync(fd) != 0 && errno != EINVAL)) {
        error = "cannot write EEPROM file " + path + ": the new image is in place, but its folder " + folder +
                " cannot be synced: " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return 0;
    }
    close(fd);
    return 1;
}

// The whole text of an image file: 1, or 0 with a message (missing = true
// when there is no such file).
int ReadImageText(const std::string& path, std::string& text, bool& missing, std::string& error)
{
    missing = false;
    // Not blocking: a named pipe must not hold the start up until a writer comes.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = "cannot read EEPROM file " + path + ": " + std::strerror(errno);
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "EEPROM file " + path + " is not a regular file";
        close(fd);
        return 0;
    }
    // One byte beyond the limit tells a file that is too long, whatever its
    // size claims (it may grow while it is read).
    text.assign(EEPROM_FILE_MAX_BYTES + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read EEPROM file " + path + ": " + std::strerror(errno);
            close(fd);
            return 0;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > EEPROM_FILE_MAX_BYTES) {
        error = "EEPROM file " + path + " is longer than " + std::to_string(EEPROM_FILE_MAX_BYTES) +
                " bytes: it is no EEPROM image";
        return 0;
    }
    text.resize(got);
    return 1;
}

// Where one word stands in an image's text.
struct WordSpan {
    size_t m_At;
    size_t m_Length;
};

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// What the user is to do with a file that holds no image of 64 words: only a
// missing file is created with the factory image, so the way to it is to
// remove the file. A file that holds words may be a real image that was
// damaged: mending it keeps them, removing it loses them.
std::string NoImageRemedy(size_t wordsFound)
{
    if (wordsFound == 0)
        return "remove it, and the simulator creates it with the factory image";
    return "mend it; or remove it, losing what it holds, and the simulator creates it with the factory image";
}

// The 64 words of an image's text: 1, with the place of each word in spans
// when it is given; 0 with a message, words left untouched.
int ParseImageText(const std::string& path, const std::string& text, uint16_t words[SIM_EEPROM_WORDS],
                   std::vector<WordSpan>* spans, std::string& error)
{
    uint16_t image[SIM_EEPROM_WORDS];
    std::vector<WordSpan> found;
    int lineNo = 0;
    for (size_t lineStart = 0; lineStart < text.size();) {
        ++lineNo;
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        // Text from '#' to the end of the line is a comment.
        const size_t end = static_cast<size_t>(
            std::find(text.begin() + static_cast<std::ptrdiff_t>(lineStart),
                      text.begin() + static_cast<std::ptrdiff_t>(lineEnd), '#') -
            text.begin());
        for (size_t at = lineStart; at < end;) {
            if (IsBlank(text[at])) {
                ++at;
                continue;
            }
            size_t past = at;
            while (past < end && !IsBlank(text[past]))
                ++past;
            const std::string token = text.substr(at, past - at);
            long long v = 0;
            if (!ParseWholeNumber(token, 0, 0xFFFF, v)) {
                error = "EEPROM file " + path + " line " + std::to_string(lineNo) + ": " + Quoted(token) +
                        " is not a word (0 to 0xFFFF): " + NoImageRemedy(found.size() + 1);
                return 0;
            }
            if (found.size() == SIM_EEPROM_WORDS) {
                error = "EEPROM file " + path + " holds more than 64 words: " + NoImageRemedy(found.size());
                return 0;
            }
            image[found.size()] = static_cast<uint16_t>(v);
            found.push_back({at, past - at});
            at = past;
        }
        lineStart = lineEnd + 1;
    }
    if (found.size() != SIM_EEPROM_WORDS) {
        error = "EEPROM file " + path + " holds " + std::to_string(found.size()) + " words, not 64: " +
                NoImageRemedy(found.size());
        return 0;
    }
    std::memcpy(words, image, sizeof image);
    if (spans)
        *spans = found;
    return 1;
}

// The text of a new image file: a line of comment, then eight words a line.
std::string PlainImageText(const uint16_t words[SIM_EEPROM_WORDS])
{
    std::string text = "# Tessiva controller EEPROM image: 64 words, word 0 first; word 63 is the checksum\n";
    for (int i = 0; i < SIM_EEPROM_WORDS; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", words[i]);
        text += word;
        text += (i % 8 == 7) ? '\n' : ' ';
    }
    return text;
}

// The text of the image that replaces oldText: every byte of the old text
// stays but the words that change, and each of them is written in its
// place, in hexadecimal or decimal as it was.
std::string ImageTextInPlace(const std::string& oldText, const uint16_t oldWords[SIM_EEPROM_WORDS],
                             const std::vector<WordSpan>& spans, const uint16_t words[SIM_EEPROM_WORDS])
{
    std::string text;
    size_t copied = 0;
    for (int i = 0; i < SIM_EEPROM_WORDS; ++i) {
        if (words[i] == oldWords[i])
            continue;
        const WordSpan& span = spans[static_cast<size_t>(i)];
        text.append(oldText, copied, span.m_At - copied);
        // A word is hexadecimal when 0x or 0X follows its sign, if any.
        const std::string old = oldText.substr(span.m_At, span.m_Length);
        const size_t digits = (old[0] == '+' || old[0] == '-') ? 1 : 0;
        const bool hex =
            old.size() > digits + 2 && old[digits] == '0' && (old[digits + 1] == 'x' || old[digits + 1] == 'X');
        char word[8];
        std::snprintf(word, sizeof word, hex ? "0x%04X" : "%u", words[i]);
        text += word;
        copied = span.m_At + span.m_Length;
    }
    text.append(oldText, copied, std::string::npos);
    return text;
}

}  // namespace

uint16_t SimEepromChecksum(const uint16_t words[SIM_EEPROM_WORDS])
{
    uint32_t sum = SIM_EEPROM_CHECKSUM_BASE;
    for (int i = 0; i < SIM_EEPROM_CHECKSUM_ADDRESS; ++i)
        sum += words[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

void FactoryEepromImage(uint16_t words[SIM_EEPROM_WORDS])
{
    std::memset(words, 0, sizeof(uint16_t) * SIM_EEPROM_WORDS);
    for (int i = 0; i < 8; ++i) {
        words[i] = kIdentityCorners[i];
        words[33 + i] = kIdentityCorners[i];
    }
    words[SIM_EEPROM_CHECKSUM_ADDRESS] = SimEepromChecksum(words);
}

int LoadEepromFile(const std::string& path, uint16_t words[SIM_EEPROM_WORDS], bool& missing, std::string& error)
{
    std::string text;
    return ReadImageText(path, text, missing, error) && ParseImageText(path, text, words, nullptr, error);
}

int CheckEepromFileSavable(const std::string& path, std::string& error)
{
    std::string target;
    return FollowLinks(path, target, error) && CheckSavable(path, target, error);
}

int SaveEepromFile(const std::string& path, const uint16_t words[SIM_EEPROM_WORDS], std::string& error)
{
    // The new image replaces the file that the name stands for: a link stays a
    // link, and the file it names gets the image.
    std::string target;
    if (!FollowLinks(path, target, error) || !CheckSavable(path, target, error))
        return 0;
    const std::string folder = Folder(target);
    const std::string base = BaseName(target);

    // A temporary file of our own beside the target, so that the rename stays
    // within one file system and a reader sees the old image or the new one.
    // Created like any new file (0666 less the umask); an existing image
    // passes its owner, group and permissions on.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) {
            error = "cannot write EEPROM file " + path + ": " + temp + ": " + std::strerror(errno);
            return 0;
        }
    }
    struct stat st, mine;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only root gives a file to another user (EINVAL: to one that this
            // user namespace does not map). Any other writer's new file stays
            // their own, and takes the old file's group if they belong to it.
            if (errno != EPERM && errno != EINVAL) {
                error = "cannot write EEPROM file " + path + ": " + temp + ": " + std::strerror(errno);
                close(fd);
                unlink(temp.c_str());
                return 0;
            }
            // When the group is none of the writer's either, the new file
            // keeps the writer's group.
            const int ignored = fchown(fd, static_cast<uid_t>(-1), st.st_gid);
            (void)ignored;
        }
        // After the owner: a change of owner clears the set-id bits.
        fchmod(fd, st.st_mode & 07777);
    }

    // A file that holds an image keeps its comments and its layout: only the
    // words that change are rewritten, each in its place. Anything else gets
    // the simulator's own layout, and so does a file that would grow beyond
    // what is read as an image.
    std::string text;
    {
        std::string oldText, ignored;
        bool missing = false;
        uint16_t oldWords[SIM_EEPROM_WORDS];
        std::vector<WordSpan> spans;
        if (ReadImageText(target, oldText, missing, ignored) &&
            ParseImageText(target, oldText, oldWords, &spans, ignored))
            text = ImageTextInPlace(oldText, oldWords, spans, words);
        if (text.empty() || text.size() > EEPROM_FILE_MAX_BYTES)
            text = PlainImageText(words);
    }
    int failure = 0;
    for (size_t done = 0; done < text.size() && !failure;) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    // The data reaches the disk before the rename makes it the image: after a
    // power loss the name holds the old image or the new one, never an empty
    // or half-written file.
    if (!failure && fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && std::rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        error = "cannot write EEPROM file " + path + ": " + std::strerror(failure);
        unlink(temp.c_str());
        return 0;
    }
    // The rename itself lasts once the folder is on disk.
    return SyncFolder(path, folder, error);
}
