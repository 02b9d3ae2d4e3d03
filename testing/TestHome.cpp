#include "testing/TestHome.h"

#include "testing/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace SorrelTesting {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds day = 24h;

// Text that no other planted file repeats, so that only the planted pair counts as duplicates.
std::string filler(const std::string &seed, std::size_t size)
{
    std::string text;
    text.reserve(size);
    std::size_t line = 0;
    while (text.size() < size)
        text += seed + " line " + std::to_string(line++) + "\n";
    text.resize(size);
    return text;
}

void plant(const fs::path &path, std::size_t size, mode_t mode = 0644)
{
    writeFile(path, filler(path.filename().string(), size), mode);
}

// A landscape of fixed shapes: a sky, a ground, a sun and a few houses, with enough edges for
// the photo comparison to tell it from another picture.
QImage landscape(int width, int height, QColor sky)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width / 800.0, height / 600.0);
    painter.fillRect(QRectF(0, 0, 800, 330), sky);
    painter.fillRect(QRectF(0, 330, 800, 270), QColor(70, 130, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 220, 80));
    painter.drawEllipse(QRectF(90, 50, 120, 120));
    const QColor walls[] = {QColor(200, 60, 50), QColor(230, 230, 220), QColor(60, 90, 170)};
    for (int house = 0; house < 3; ++house) {
        const double x = 330 + house * 150;
        painter.setBrush(walls[house]);
        painter.drawRect(QRectF(x, 260, 110, 120));
        painter.setBrush(QColor(90, 50, 40));
        painter.drawPolygon(QPolygonF(
            {QPointF(x - 10, 260), QPointF(x + 55, 200 - house * 15), QPointF(x + 120, 260)}));
        painter.setBrush(QColor(40, 40, 60));
        painter.drawRect(QRectF(x + 40, 320, 30, 60));
    }
    painter.setBrush(QColor(30, 80, 160));
    painter.drawEllipse(QRectF(40, 430, 260, 90));
    painter.end();
    return image;
}

// A picture nothing like the landscape: diagonal stripes and rings.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20, 20, 30));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(240, 120, 200), 18));
    for (int x = -height; x < width; x += 60)
        painter.drawLine(x, 0, x + height, height);
    painter.setPen(QPen(QColor(120, 240, 230), 10));
    painter.setBrush(Qt::NoBrush);
    for (int r = 40; r < 300; r += 50)
        painter.drawEllipse(QPoint(width * 2 / 3, height / 3), r, r);
    painter.end();
    return image;
}

void savePicture(const QImage &image, const fs::path &path, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        throw std::runtime_error("cannot encode " + path.string());
    writeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string launchAgentPropertyList(const std::string &label, const std::string &program)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "  <key>Label</key>\n  <string>" +
           label +
           "</string>\n"
           "  <key>ProgramArguments</key>\n  <array>\n    <string>" +
           program +
           "</string>\n    <string>--background</string>\n  </array>\n"
           "  <key>RunAtLoad</key>\n  <true/>\n"
           "</dict>\n</plist>\n";
}

std::string infoPropertyList(const std::string &identifier, const std::string &name,
                             const std::string &version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleIdentifier</key>\n  <string>" +
           identifier + "</string>\n  <key>CFBundleName</key>\n  <string>" + name +
           "</string>\n  <key>CFBundleShortVersionString</key>\n  <string>" + version +
           "</string>\n</dict>\n</plist>\n";
}

} // namespace

void writeSparseFile(const fs::path &path, std::int64_t size)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    // A little real data at each end; the hole between costs nothing.
    const std::string head = filler(path.filename().string(), 4096);
    const bool written =
        ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        ::pwrite(fd, head.data(), head.size(), static_cast<off_t>(size) - 4096) ==
            static_cast<ssize_t>(head.size());
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + path.string());
}

void makeOlder(const fs::path &path, std::chrono::seconds age)
{
    const auto then = std::chrono::system_clock::now() - age;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch());
    const timespec time{.tv_sec = static_cast<time_t>(seconds.count()), .tv_nsec = 0};
    const timespec times[2] = {time, time};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat " + path.string());
}

TestHomeLayout writeTestHome(const fs::path &home)
{
    TestHomeLayout layout;
    layout.home = home;
    fs::create_directories(home);
    for (const char *folder : {"Desktop", "Documents", "Downloads", "Movies", "Music", "Pictures"})
        fs::create_directories(home / folder);

    // System junk: caches and logs of the user's Library.
    const fs::path caches = home / "Library/Caches";
    plant(caches / "web-previews/preview-1.bin", 48 * 1024);
    plant(caches / "web-previews/preview-2.bin", 24 * 1024);
    plant(caches / "font-cache.db", 32 * 1024);
    plant(home / "Library/Logs/sync.log", 16 * 1024);
    layout.systemJunk = {caches / "web-previews", caches / "font-cache.db",
                         home / "Library/Logs/sync.log"};

    // The Trash.
    plant(home / ".Trash/old-invoice.pdf", 20 * 1024);
    plant(home / ".Trash/drafts/chapter-1.txt", 6 * 1024);
    layout.trash = {home / ".Trash/old-invoice.pdf", home / ".Trash/drafts"};

    // Loose downloads of several kinds: what the organiser sorts.
    const fs::path downloads = home / "Downloads";
    for (const auto &[name, size] : std::initializer_list<std::pair<const char *, std::size_t>>{
             {"annual-report.pdf", 40 * 1024},
             {"backup-photos.zip", 60 * 1024},
             {"meeting-notes.txt", 3 * 1024},
             {"podcast-episode.mp3", 80 * 1024},
             {"setup-tool.dmg", 90 * 1024}}) {
        plant(downloads / name, size);
        layout.downloads.push_back(downloads / name);
    }

    layout.hiddenExecutable = downloads / ".sync-helper";
    writeFile(layout.hiddenExecutable, "#!/bin/sh\nexit 0\n", 0755);

    // A large, long-untouched disk image.
    layout.largeOldFile = home / "Documents/old-disk-image.iso";
    writeSparseFile(layout.largeOldFile, 150'000'000);
    makeOlder(layout.largeOldFile, 730 * day);

    // Developer caches.
    plant(home / ".npm/_cacache/content-v2/sha512/aa/package.tgz", 36 * 1024);
    plant(home / ".cache/pip/http/wheel-cache.bin", 28 * 1024);
    plant(caches / "Homebrew/downloads/formula.tar.gz", 44 * 1024);
    layout.developerCaches = {home / ".npm", home / ".cache/pip", caches / "Homebrew"};
    layout.systemJunk.push_back(caches / "Homebrew");

    // Browser traces.
    const fs::path support = home / "Library/Application Support";
    const fs::path chromeCache = support / "Google/Chrome/Default/GPUCache";
    const fs::path firefoxCache = support / "Firefox/Profiles/x1y2z3.default/cache2";
    plant(chromeCache / "data_0", 12 * 1024);
    plant(firefoxCache / "entries/5F3A", 18 * 1024);
    plant(home / "Library/Safari/History.db", 14 * 1024);
    layout.browserTraces = {chromeCache, firefoxCache, home / "Library/Safari/History.db"};

    layout.broadExtensionManifest =
        support / "Google/Chrome/Default/Extensions/abcdefghijklmnopabcdefghijklmnop/3.1.0_0/"
                  "manifest.json";
    writeFile(layout.broadExtensionManifest,
              R"({"name": "Coupon Finder", "version": "3.1.0", "manifest_version": 3,
 "permissions": ["cookies", "history", "tabs", "webRequest"],
 "host_permissions": ["<all_urls>"]}
)");

    // An exact duplicate pair; the older copy is the one to keep.
    layout.duplicateOriginal = home / "Documents/tax-return-2023.pdf";
    layout.duplicateCopy = home / "Desktop/tax-return-2023 copy.pdf";
    const std::string taxReturn = filler("tax return 2023", 64 * 1024);
    writeFile(layout.duplicateOriginal, taxReturn);
    writeFile(layout.duplicateCopy, taxReturn);
    makeOlder(layout.duplicateOriginal, 40 * day);
    makeOlder(layout.duplicateCopy, 2 * day);

    // One picture at a few sizes and qualities, and one unlike it.
    const fs::path holiday = home / "Pictures/Holiday";
    const QImage scene = landscape(800, 600, QColor(120, 180, 235));
    savePicture(scene, holiday / "harbour.jpg", "JPEG", 95);
    savePicture(scene.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                holiday / "harbour-small.jpg", "JPEG", 80);
    savePicture(scene.scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                holiday / "harbour-edited.jpg", "JPEG", 60);
    layout.lookAlikePhotos = {holiday / "harbour.jpg", holiday / "harbour-small.jpg",
                              holiday / "harbour-edited.jpg"};
    layout.otherPhoto = home / "Pictures/pattern.png";
    savePicture(pattern(640, 480), layout.otherPhoto, "PNG", -1);

    // An old project: every entry, the folders last, a year untouched.
    layout.oldProject = home / "Documents/thesis-project";
    const std::vector<fs::path> projectFiles{"README.md", "src/main.c", "src/util/strings.c",
                                             "data/results.csv", "notes/empty.txt"};
    for (const fs::path &file : projectFiles)
        plant(layout.oldProject / file, file.filename() == "empty.txt" ? 0 : 5 * 1024);
    fs::permissions(layout.oldProject / "src/main.c", fs::perms(0755));
    for (const fs::path &entry :
         {fs::path("README.md"), fs::path("src/main.c"), fs::path("src/util/strings.c"),
          fs::path("data/results.csv"), fs::path("notes/empty.txt"), fs::path("src/util"),
          fs::path("src"), fs::path("data"), fs::path("notes")})
        makeOlder(layout.oldProject / entry, 400 * day);
    makeOlder(layout.oldProject, 400 * day);

    // A user launch agent.
    layout.launchAgent = home / "Library/LaunchAgents/com.example.updater.plist";
    writeFile(
        layout.launchAgent,
        launchAgentPropertyList("com.example.updater",
                                (home / "Applications/Notely.app/Contents/MacOS/Notely").string()));

    // A private key others may read, beside its public half.
    layout.looseKey = home / ".ssh/id_ed25519";
    writeFile(layout.looseKey,
              "-----BEGIN OPENSSH PRIVATE KEY-----\n" + filler("key", 300) +
                  "\n-----END OPENSSH PRIVATE KEY-----\n",
              0644);
    writeFile(home / ".ssh/id_ed25519.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 user@host\n", 0644);

    // An installed application with its support folder, and the leftovers of one removed.
    layout.applicationBundle = home / "Applications/Notely.app";
    writeFile(layout.applicationBundle / "Contents/Info.plist",
              infoPropertyList("com.example.Notely", "Notely", "2.4.1"));
    plant(layout.applicationBundle / "Contents/MacOS/Notely", 120 * 1024, 0755);
    layout.applicationSupport = support / "com.example.Notely";
    plant(layout.applicationSupport / "notes.db", 24 * 1024);
    plant(home / "Library/Preferences/com.example.Notely.plist", 1024);
    layout.leftovers = {support / "com.example.OldEditor",
                        home / "Library/Preferences/com.example.OldEditor.plist",
                        caches / "com.example.OldEditor"};
    plant(layout.leftovers[0] / "recent-files.json", 8 * 1024);
    plant(layout.leftovers[1], 2 * 1024);
    plant(layout.leftovers[2] / "render-cache.bin", 30 * 1024);
    layout.systemJunk.push_back(caches / "com.example.OldEditor");
    return layout;
}

} // namespace SorrelTesting
