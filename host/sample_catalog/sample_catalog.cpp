// The sample catalog (see sample_catalog.h).
#include "sample_catalog.h"

#include "progress_text.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>


namespace waymark::host {

namespace {

// Writes "YYYY-MM-DDTHH:MM:SS" of `at` in UTC into `out` and returns the
// year, by the calendar alone, so that the same catalog comes out on every
// platform and in every time zone.
int formatUtc(time_t at, char* out, size_t size) {
    using namespace std::chrono;
    const sys_seconds instant{seconds{at}};
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{instant - day};
    std::snprintf(out, size, "%04d-%02u-%02uT%02u:%02u:%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(time.hours().count()), static_cast<unsigned>(time.minutes().count()),
                  static_cast<unsigned>(time.seconds().count()));
    return static_cast<int>(date.year());
}

// The tables and columns of a catalog that the toolkit's statements read,
// with the neighbours a real catalog has. Every table's first column is its
// primary key id_local.
constexpr const char kSchema[] = R"sql(
CREATE TABLE Corvane_images (
    id_local INTEGER PRIMARY KEY,
    id_global TEXT NOT NULL,
    captureTime TEXT,
    colorLabels TEXT NOT NULL DEFAULT '',
    fileFormat TEXT NOT NULL DEFAULT 'unset',
    fileHeight INTEGER,
    fileWidth INTEGER,
    orientation TEXT,
    pick INTEGER NOT NULL DEFAULT 0,
    rating INTEGER
);
CREATE TABLE QxInternedExifCameraModel (
    id_local INTEGER PRIMARY KEY,
    searchIndex TEXT,
    value TEXT
);
CREATE TABLE QxInternedExifLens (
    id_local INTEGER PRIMARY KEY,
    searchIndex TEXT,
    value TEXT
);
CREATE TABLE QxHarvestedExifMetadata (
    id_local INTEGER PRIMARY KEY,
    image INTEGER NOT NULL REFERENCES Corvane_images(id_local),
    aperture REAL,
    cameraModelRef INTEGER,
    dateYear INTEGER,
    focalLength REAL,
    isoSpeedRating INTEGER,
    lensRef INTEGER,
    shutterSpeed REAL
);
CREATE TABLE QxLibraryCollection (
    id_local INTEGER PRIMARY KEY,
    creationId TEXT NOT NULL DEFAULT '',
    genealogy TEXT NOT NULL DEFAULT '',
    imageCount INTEGER,
    name TEXT NOT NULL DEFAULT '',
    parent INTEGER REFERENCES QxLibraryCollection(id_local),
    systemOnly INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE QxLibraryCollectionImage (
    id_local INTEGER PRIMARY KEY,
    collection INTEGER NOT NULL REFERENCES QxLibraryCollection(id_local),
    image INTEGER NOT NULL REFERENCES Corvane_images(id_local),
    positionInCollection INTEGER
);
)sql";

// Created after the bulk insert, which is much faster without them. The
// camera statistics run one statement per camera and lens pair; the index on
// (cameraModelRef, lensRef) is what keeps each of them from scanning. Both
// indexes the pair statements use also carry the column read next (the
// image of a metadata row, the file format of an image), so each statement
// answers from the indexes alone and never reads the wide rows: on a large
// catalog that halves the camera statistics.
constexpr const char kIndexes[] = R"sql(
CREATE UNIQUE INDEX index_Corvane_images_id_global ON Corvane_images(id_global);
CREATE INDEX index_Corvane_images_captureTime ON Corvane_images(captureTime);
CREATE INDEX index_Corvane_images_id_local_fileFormat ON Corvane_images(id_local, fileFormat);
CREATE UNIQUE INDEX index_QxHarvestedExifMetadata_image ON QxHarvestedExifMetadata(image);
CREATE INDEX index_QxHarvestedExifMetadata_cameraModelRef_lensRef_image
    ON QxHarvestedExifMetadata(cameraModelRef, lensRef, image);
CREATE UNIQUE INDEX index_QxInternedExifCameraModel_value ON QxInternedExifCameraModel(value);
CREATE UNIQUE INDEX index_QxInternedExifLens_value ON QxInternedExifLens(value);
CREATE INDEX index_QxLibraryCollection_parent ON QxLibraryCollection(parent);
CREATE INDEX index_QxLibraryCollection_creationId ON QxLibraryCollection(creationId);
CREATE INDEX index_QxLibraryCollectionImage_collection ON QxLibraryCollectionImage(collection);
CREATE INDEX index_QxLibraryCollectionImage_image ON QxLibraryCollectionImage(image);
PRAGMA analysis_limit = 1000;
ANALYZE;
)sql";

// ---------------------------------------------------------------------------
// The sample catalog
// ---------------------------------------------------------------------------

// splitmix64: small, fast and the same on every platform, unlike the
// distributions of <random>.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound).
    int below(int bound) { return static_cast<int>(next() % static_cast<uint64_t>(bound)); }
    bool percent(int chance) { return below(100) < chance; }

private:
    uint64_t state_;
};

enum class Kind { Body, Phone, Drone, Compact, None };

// Marks a lens reference that has no row in QxInternedExifLens (an adapted
// lens the catalog never named).
constexpr const char* kUnnamedLens = nullptr;

struct CameraSpec {
    const char* model;
    Kind kind;
    int weight;  // share of the images with a camera model
    std::vector<const char*> lenses;
    int withoutLensPercent;  // images that carry no lens reference at all
    int width, height;
};

const std::vector<CameraSpec>& cameras() {
    static const std::vector<CameraSpec> list = {
        {"Canon EOS R5", Kind::Body, 18,
         {"RF24-105mm F4 L IS USM", "RF70-200mm F2.8 L IS USM", "RF50mm F1.8 STM", "EF100mm f/2.8L Macro IS USM"},
         2, 8192, 5464},
        {"NIKON Z 6_2", Kind::Body, 12, {"NIKKOR Z 24-70mm f/4 S", "NIKKOR Z 50mm f/1.8 S", "NIKKOR Z 14-30mm f/4 S"},
         1, 6048, 4024},
        {"ILCE-7M4", Kind::Body, 14, {"FE 24-70mm F2.8 GM II", "FE 85mm F1.8", "FE 16-35mm F4 ZA OSS", kUnnamedLens},
         3, 7008, 4672},
        {"X-T4", Kind::Body, 8, {"XF16-55mmF2.8 R LM WR", "XF35mmF1.4 R", "XF56mmF1.2 R"}, 0, 6240, 4160},
        {"Canon EOS 5D Mark III", Kind::Body, 7,
         {"EF24-70mm f/2.8L II USM", "EF70-200mm f/2.8L IS II USM", "EF100mm f/2.8L Macro IS USM"}, 12, 5760, 3840},
        {"DC-GH5", Kind::Body, 4, {"LUMIX G VARIO 12-35/F2.8II", "OLYMPUS M.12-40mm F2.8", kUnnamedLens}, 0, 5184,
         3888},
        {"iPhone 14 Pro", Kind::Phone, 20,
         {"iPhone 14 Pro back triple camera 6.86mm f/1.78", "iPhone 14 Pro back triple camera 2.22mm f/2.2",
          "iPhone 14 Pro back triple camera 9mm f/2.8", "iPhone 14 Pro front camera 2.69mm f/1.9"},
         0, 4032, 3024},
        {"Pixel 7", Kind::Phone, 7, {}, 100, 4080, 3072},
        {"FC3582", Kind::Drone, 4, {}, 100, 4032, 3024},
        {"Canon PowerShot G7 X Mark II", Kind::Compact, 3, {}, 100, 5472, 3648},
    };
    return list;
}

// Scans, screenshots and edits carry no camera model.
constexpr int kWithoutCameraPercent = 5;

struct FormatShare {
    const char* format;
    int weight;
};

std::span<const FormatShare> formatsOf(Kind kind) {
    static constexpr FormatShare body[] = {{"RAW", 62}, {"JPG", 20}, {"DNG", 6}, {"TIFF", 3}, {"PSD", 2}, {"VIDEO", 7}};
    static constexpr FormatShare phone[] = {{"HEIC", 52}, {"JPG", 28}, {"DNG", 8}, {"VIDEO", 12}};
    static constexpr FormatShare drone[] = {{"DNG", 45}, {"JPG", 40}, {"VIDEO", 15}};
    static constexpr FormatShare compact[] = {{"RAW", 40}, {"JPG", 55}, {"VIDEO", 5}};
    static constexpr FormatShare none[] = {{"TIFF", 35}, {"JPG", 30}, {"PNG", 20}, {"PSD", 15}};
    switch (kind) {
        case Kind::Body: return body;
        case Kind::Phone: return phone;
        case Kind::Drone: return drone;
        case Kind::Compact: return compact;
        case Kind::None: break;
    }
    return none;
}

template <typename T, typename Weight>
const T& pickWeighted(Random& random, std::span<const T> items, Weight weightOf) {
    int total = 0;
    for (const T& item : items) total += weightOf(item);
    int ticket = random.below(total);
    for (const T& item : items) {
        ticket -= weightOf(item);
        if (ticket < 0) return item;
    }
    return items.back();
}

constexpr const char kCollection[] = "com.corvane.oakmere.library.collection";
constexpr const char kSmartCollection[] = "com.corvane.oakmere.library.smart_collection";
constexpr const char kCollectionSet[] = "com.corvane.oakmere.library.group";

constexpr const char* kSmartCollections[] = {"Colored Red",       "Five Stars",   "Past Month",
                                             "Recently Modified", "Video Files", "Without Keywords"};
constexpr const char* kTopSets[] = {"Travel", "Family", "Clients", "Portfolio", "Archive"};
constexpr const char* kSubjects[] = {"Iceland", "Lisbon",  "Wedding", "Portraits",     "Birthday",
                                     "Hiking",  "Street",  "Concert", "Product shoot", "Garden",
                                     "Kyoto",   "Harbour", "Winter",  "Market",        "Studio"};
// A new collection set opens for about every this many collections, nested
// up to kMaxSetDepth levels.
constexpr int kCollectionsPerSet = 4;
constexpr int kMaxSetDepth = 6;

// Writes the sample rows with prepared statements: one id sequence for all
// tables, as a catalog has, so an image, its metadata row and its collection
// memberships never share an id by accident.
class SampleWriter {
public:
    SampleWriter(sqlite3* db, long images) : db_(db), images_(images), random_(0x5EED0000u + 1) {}

    std::string write(const std::function<void(long)>& progress) {
        if (std::string e = internNames(); !e.empty()) return e;
        if (std::string e = writeCollections(); !e.empty()) return e;
        return writeImages(progress);
    }

private:
    struct Collection {
        int64_t id;
        std::string genealogy;
        int depth;
    };

    std::string error(const char* what) { return std::string(what) + ": " + sqlite3_errmsg(db_); }

    Statement prepare(const char* sql) {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
        return Statement(raw);
    }

    // Binds and runs one insert; text arguments may be null (SQL NULL).
    bool run(sqlite3_stmt* statement) {
        bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return ok;
    }

    std::string internNames() {
        Statement camera = prepare("INSERT INTO QxInternedExifCameraModel (id_local, searchIndex, value) VALUES (?, ?, ?)");
        Statement lens = prepare("INSERT INTO QxInternedExifLens (id_local, searchIndex, value) VALUES (?, ?, ?)");
        if (!camera || !lens) return error("cannot prepare the interned names");
        std::map<std::string, int64_t> lensIds;
        for (const CameraSpec& spec : cameras()) {
            int64_t id = nextId_++;
            cameraIds_.push_back(id);
            if (!insertName(camera.get(), id, spec.model)) return error("cannot write a camera model");
            std::vector<int64_t> refs;
            for (const char* name : spec.lenses) {
                if (name == kUnnamedLens) {
                    refs.push_back(nextId_++);  // referenced, never named
                    continue;
                }
                auto [it, fresh] = lensIds.try_emplace(name, 0);
                if (fresh) {
                    it->second = nextId_++;
                    if (!insertName(lens.get(), it->second, name)) return error("cannot write a lens");
                }
                refs.push_back(it->second);
            }
            lensRefs_.push_back(std::move(refs));
        }
        return {};
    }

    bool insertName(sqlite3_stmt* statement, int64_t id, const char* value) {
        std::string search;
        for (const char* c = value; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)))
                search += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
        sqlite3_bind_int64(statement, 1, id);
        sqlite3_bind_text(statement, 2, search.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, value, -1, SQLITE_STATIC);
        return run(statement);
    }

    std::string writeCollections() {
        collectionInsert_ = prepare(
            "INSERT INTO QxLibraryCollection (id_local, creationId, genealogy, name, parent, systemOnly) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        if (!collectionInsert_) return error("cannot prepare the collections");

        // The quick collection is an ordinary collection of the system.
        if (!addCollection(kCollection, "quick collection", nullptr, true, quickCollection_)) {
            return error("cannot write a collection");
        }
        Collection smartSet;
        if (!addCollection(kCollectionSet, "Smart Collections", nullptr, false, smartSet)) {
            return error("cannot write a collection set");
        }
        for (const char* name : kSmartCollections) {
            Collection smart;
            if (!addCollection(kSmartCollection, name, &smartSet, false, smart)) {
                return error("cannot write a smart collection");
            }
        }
        std::vector<Collection> sets;
        for (const char* name : kTopSets) {
            sets.emplace_back();
            if (!addCollection(kCollectionSet, name, nullptr, false, sets.back())) {
                return error("cannot write a collection set");
            }
        }
        // About one collection per 300 images, a few at least.
        long count = 6 + images_ / 300;
        char name[96];
        for (long i = 0; i < count; ++i) {
            if (i % kCollectionsPerSet == kCollectionsPerSet - 1) {
                const Collection& parent = sets[static_cast<size_t>(random_.below(static_cast<int>(sets.size())))];
                if (parent.depth < kMaxSetDepth) {
                    std::snprintf(name, sizeof name, "%s %ld", kSubjects[random_.below(std::size(kSubjects))],
                                  2014 + i % 12);
                    Collection set;
                    if (!addCollection(kCollectionSet, name, &parent, false, set)) {
                        return error("cannot write a collection set");
                    }
                    sets.push_back(std::move(set));
                }
            }
            const Collection& parent = sets[static_cast<size_t>(random_.below(static_cast<int>(sets.size())))];
            std::snprintf(name, sizeof name, "%s %03ld", kSubjects[random_.below(std::size(kSubjects))], i + 1);
            Collection collection;
            if (!addCollection(kCollection, name, &parent, false, collection)) return error("cannot write a collection");
            collections_.push_back(std::move(collection));
        }
        return {};
    }

    bool addCollection(const char* creationId, const char* name, const Collection* parent, bool systemOnly,
                       Collection& out) {
        out.id = nextId_++;
        out.genealogy = (parent ? parent->genealogy : std::string()) + "/" + std::to_string(out.id);
        out.depth = parent ? parent->depth + 1 : 1;
        sqlite3_stmt* s = collectionInsert_.get();
        sqlite3_bind_int64(s, 1, out.id);
        sqlite3_bind_text(s, 2, creationId, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, out.genealogy.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, name, -1, SQLITE_TRANSIENT);
        if (parent) sqlite3_bind_int64(s, 5, parent->id);
        sqlite3_bind_int(s, 6, systemOnly ? 1 : 0);
        return run(s);
    }

    // One image as drawn: every random choice it takes, in the order the
    // sample has always drawn them, so that a catalog stays the same for
    // the same size.
    struct SampleImage {
        int64_t id = 0;
        int64_t metadataId = 0;
        int cameraIndex = -1;  // into cameras(); -1: no camera model
        const char* format = nullptr;
        char globalId[40] = {};
        char captureTime[64] = {};
        int year = 0;
        bool portrait = false;
        int width = 0, height = 0;

        const CameraSpec* camera() const {
            return cameraIndex >= 0 ? &cameras()[static_cast<size_t>(cameraIndex)] : nullptr;
        }
    };

    // The statements of writeImages, prepared once.
    struct ImageStatements {
        Statement image, metadata, member;
    };

    std::string writeImages(const std::function<void(long)>& progress) {
        ImageStatements statements{
            prepare("INSERT INTO Corvane_images (id_local, id_global, captureTime, colorLabels, fileFormat, "
                    "fileHeight, fileWidth, orientation, pick, rating) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            prepare("INSERT INTO QxHarvestedExifMetadata (id_local, image, aperture, cameraModelRef, dateYear, "
                    "focalLength, isoSpeedRating, lensRef, shutterSpeed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            prepare("INSERT INTO QxLibraryCollectionImage (id_local, collection, image, positionInCollection) "
                    "VALUES (?, ?, ?, ?)")};
        if (!statements.image || !statements.metadata || !statements.member) return error("cannot prepare the images");

        // The last position in each collection, the quick collection last.
        std::vector<int> positions(collections_.size() + 1, 0);
        const long step = images_ > 100 ? images_ / 100 : 1;
        for (long i = 0; i < images_; ++i) {
            const SampleImage image = drawImage(i);
            if (!insertImage(statements.image.get(), image)) return error("cannot write an image");
            if (!insertMetadata(statements.metadata.get(), image)) return error("cannot write image metadata");
            if (!addToCollections(statements.member.get(), image.id, positions)) {
                return error("cannot write a collection image");
            }
            if (progress && (i + 1) % step == 0) progress(i + 1);
        }
        if (progress) progress(images_);
        return {};
    }

    // The `index`th image: its ids, camera, format, global id, capture time
    // (2014-01-01 to 2025-12-01, in import order), orientation and size.
    SampleImage drawImage(long index) {
        constexpr int64_t kFirstCapture = 1388534400, kLastCapture = 1764547200;
        SampleImage image;
        image.id = nextId_++;
        image.metadataId = nextId_++;
        const auto& specs = cameras();
        if (!random_.percent(kWithoutCameraPercent)) {
            const CameraSpec& spec =
                pickWeighted<CameraSpec>(random_, specs, [](const CameraSpec& c) { return c.weight; });
            image.cameraIndex = static_cast<int>(&spec - specs.data());
        }
        const CameraSpec* spec = image.camera();
        image.format = pickWeighted<FormatShare>(random_, formatsOf(spec ? spec->kind : Kind::None),
                                                 [](const FormatShare& f) { return f.weight; })
                           .format;
        std::snprintf(image.globalId, sizeof image.globalId, "%016llX%016llX",
                      static_cast<unsigned long long>(random_.next()), static_cast<unsigned long long>(random_.next()));
        const time_t at =
            static_cast<time_t>(kFirstCapture + (kLastCapture - kFirstCapture) * index / (images_ > 0 ? images_ : 1) +
                                random_.below(86400));
        image.year = formatUtc(at, image.captureTime, sizeof image.captureTime);
        image.portrait = random_.percent(22);
        image.width = spec ? spec->width : 2400 + random_.below(2000);
        image.height = spec ? spec->height : 1600 + random_.below(1500);
        return image;
    }

    // The image's row; its colour label, pick and rating are drawn here.
    bool insertImage(sqlite3_stmt* s, const SampleImage& image) {
        sqlite3_bind_int64(s, 1, image.id);
        sqlite3_bind_text(s, 2, image.globalId, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, image.captureTime, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, random_.percent(7) ? "Red" : "", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, image.format, -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 6, image.portrait ? image.width : image.height);
        sqlite3_bind_int(s, 7, image.portrait ? image.height : image.width);
        sqlite3_bind_text(s, 8, image.portrait ? "BC" : "AB", -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 9, random_.below(10) == 0 ? -1 : (random_.below(5) == 0 ? 1 : 0));
        if (int rating = random_.below(8); rating <= 5) sqlite3_bind_int(s, 10, rating);
        return run(s);
    }

    // The image's metadata row; exposure, focal length and lens are drawn
    // here. An image without a camera model has no camera or lens reference.
    bool insertMetadata(sqlite3_stmt* s, const SampleImage& image) {
        sqlite3_bind_int64(s, 1, image.metadataId);
        sqlite3_bind_int64(s, 2, image.id);
        sqlite3_bind_double(s, 3, 1.4 + random_.below(140) / 10.0);
        sqlite3_bind_int(s, 5, image.year);
        sqlite3_bind_double(s, 6, 12 + random_.below(190));
        sqlite3_bind_int(s, 7, 100 << random_.below(7));
        sqlite3_bind_double(s, 9, 1.0 / (1 << random_.below(12)));
        if (const CameraSpec* spec = image.camera()) {
            const auto camera = static_cast<size_t>(image.cameraIndex);
            sqlite3_bind_int64(s, 4, cameraIds_[camera]);
            const auto& refs = lensRefs_[camera];
            if (!refs.empty() && !random_.percent(spec->withoutLensPercent)) {
                sqlite3_bind_int64(s, 8, refs[static_cast<size_t>(random_.below(static_cast<int>(refs.size())))]);
            }
        }
        return run(s);
    }

    // A quarter of the images sit in a collection, a few in the quick
    // collection. `positions` holds each collection's last position.
    bool addToCollections(sqlite3_stmt* s, int64_t image, std::vector<int>& positions) {
        if (!collections_.empty() && random_.percent(25)) {
            const size_t which = static_cast<size_t>(random_.below(static_cast<int>(collections_.size())));
            if (!addMember(s, collections_[which].id, image, ++positions[which])) return false;
        }
        return random_.below(200) != 0 || addMember(s, quickCollection_.id, image, ++positions[collections_.size()]);
    }

    bool addMember(sqlite3_stmt* s, int64_t collection, int64_t image, int position) {
        sqlite3_bind_int64(s, 1, nextId_++);
        sqlite3_bind_int64(s, 2, collection);
        sqlite3_bind_int64(s, 3, image);
        sqlite3_bind_int(s, 4, position);
        return run(s);
    }

    sqlite3* db_;
    long images_;
    Random random_;
    int64_t nextId_ = 1;
    std::vector<int64_t> cameraIds_;
    std::vector<std::vector<int64_t>> lensRefs_;  // per camera
    Statement collectionInsert_;
    Collection quickCollection_;
    std::vector<Collection> collections_;  // ordinary collections, the quick one aside
};

}  // namespace

std::string execStatements(sqlite3* db, const char* sql, const char* what) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = std::string(what) + ": " + (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return text;
}

std::string createCatalogTables(sqlite3* db) { return execStatements(db, kSchema, "cannot create the catalog"); }

std::string createCatalogIndexes(sqlite3* db) { return execStatements(db, kIndexes, "cannot index the catalog"); }

namespace {

// The progress bar of `waymark-host catalog`, redrawn at each whole percent.
class ProgressBar {
public:
    ProgressBar(std::ostream& out, long total) : out_(out), total_(total) {}
    void show(long done) {
        int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 100;
        if (percent == shown_) return;
        shown_ = percent;
        out_ << "\r" << progressBar(percent / 100.0) << "  " << done << "/" << total_ << " images" << std::flush;
    }
    void finish() { out_ << "\n" << std::flush; }

private:
    std::ostream& out_;
    long total_;
    int shown_ = -1;
};

}  // namespace

std::string buildSampleCatalog(sqlite3* db, long images, const std::function<void(long)>& progress) {
    if (images < 0) return "the number of images must not be negative";
    if (std::string e = createCatalogTables(db); !e.empty()) return e;
    SampleWriter writer(db, images);
    if (std::string e = writer.write(progress); !e.empty()) return e;
    return createCatalogIndexes(db);
}

// The pragmas make a bulk write of millions of rows fast: the file is new
// and, until the caller publishes it, nobody else's, so a crash only loses
// a file that is thrown away anyway.
std::string writeSampleCatalog(const std::string& file, long images, bool showProgress, std::ostream& progress) {
    if (images < 0) return "the number of images must not be negative";
    sqlite3* raw = nullptr;
    // SQLite takes file names as UTF-8 on every platform.
    const std::filesystem::path path(file);
    int rc = sqlite3_open_v2(reinterpret_cast<const char*>(path.u8string().c_str()), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    DatabaseHandle db(raw);
    if (rc != SQLITE_OK) return db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    ProgressBar bar(progress, images);
    std::function<void(long)> onProgress;
    if (showProgress) onProgress = [&bar](long done) { bar.show(done); };
    std::string problem = execStatements(
        db.get(),
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
        "PRAGMA cache_size = -131072; PRAGMA temp_store = MEMORY; PRAGMA threads = 4; BEGIN",
        "cannot write the catalog");
    if (problem.empty()) problem = buildSampleCatalog(db.get(), images, onProgress);
    if (problem.empty()) problem = execStatements(db.get(), "COMMIT", "cannot write the catalog");
    if (showProgress) bar.finish();
    if (problem.empty() && sqlite3_close(db.release()) != SQLITE_OK) problem = "cannot close the catalog";
    return problem;
}

}  // namespace waymark::host
