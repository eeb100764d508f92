#include "data_dictionary.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "distinct_values.h"
#include "open_groups.h"
#include "terminal_text.h"

namespace waymark::host {

namespace {

// ---------------------------------------------------------------------------
// What kind of value each report sends
// ---------------------------------------------------------------------------

enum class Kind { FixedLabel, BucketedCount, RoundedSize, ExactNumber, Identifier, FreeText };

struct KindName {
    Kind kind;
    const char* name;
    const char* meaning;
};

const KindName kKinds[] = {
    {Kind::FixedLabel, "fixed label", "one of a fixed set of texts written in the toolkit (\"Yes\", \"Upright : Auto\")"},
    {Kind::BucketedCount, "bucketed count", "a number replaced by the label of its range (\"more than 100\", \"half opaque\")"},
    {Kind::RoundedSize, "rounded size",
     "a number rounded before it leaves: catalog counts up to hundreds, the session length up to ten minutes, "
     "memory down to a tenth of a MiB, crop values to two decimals"},
    {Kind::ExactNumber, "exact number", "a count or size sent exactly"},
    {Kind::Identifier, "identifier", "the name of a module, command, format, plug-in, service or catalog"},
    {Kind::FreeText, "free text", "a text of the host, a device or the user"},
};

const char* kindName(Kind kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

// A value's kind, and whether the toolkit passes it on as it received it
// instead of reducing it: the places a reviewer has to look at.
struct Value {
    Kind kind;
    bool asReceived;
};

constexpr Value fixed{Kind::FixedLabel, false};
constexpr Value bucketed{Kind::BucketedCount, false};
constexpr Value rounded{Kind::RoundedSize, false};
constexpr Value counted{Kind::ExactNumber, false};
constexpr Value identifier{Kind::Identifier, false};
constexpr Value exactAsReceived{Kind::ExactNumber, true};
constexpr Value identifierAsReceived{Kind::Identifier, true};
constexpr Value textAsReceived{Kind::FreeText, true};

// A part of a row that varies from report to report (a category, action,
// group name or key made from what the host sent): the row names it `name`.
struct Variable {
    const char* name = nullptr;
    Value value{};
    const char* how = nullptr;
};

// A row of the tables below matches names exactly, or one of several names
// separated by "|", or any name with "*" (the row's Variable then says what
// the varying part is).
struct EventRule {
    const char* category;
    const char* action;
    Value value;
    const char* how;
    Variable variable = {};
    bool examples = true;  // false: values that differ from machine to machine
};

struct GroupRule {
    const char* subcategory;
    const char* name;
    Value value;
    const char* how;           // how the group's name is made
    const char* shownAs;       // the section's name for all such groups; nullptr: each under its own name
};

struct KeyRule {
    const char* subcategory;
    const char* name;
    const char* key;
    Value value;
    const char* how;
    Variable variable = {};
    bool examples = true;
};

const EventRule kEventRules[] = {
    // The core: session, module changes, commands, undo and its own observers.
    {"Oakmere", "License", textAsReceived, "the host's licence type"},
    {"Oakmere", "SyncCollectionsByDefault", fixed, "\"Yes\" or \"No\": whether collections sync by default"},
    {"ModuleChange", "*", identifierAsReceived, "identifier of the module entered, in full",
     {"‹module left›", identifierAsReceived, "identifier of the module left, in full"}},
    {"*", "User Command", identifier, "the command's identifier without \"qx.\" and without parameters",
     {"‹short module name›", identifier, "the current module's identifier without the host's prefix"}},
    {"*", "Recoverable Action", textAsReceived,
     "the short module name, \"-\" and the undo action's name; only parameters and what follows "
     "\"Target Collection\" are cut",
     {"‹short module name›", identifier, "the current module's identifier without the host's prefix"}},
    {"print", "*", textAsReceived, "the print module's value",
     {"‹notified key›", identifierAsReceived, "the print module's notification key"}},
    {"library", "Video Playback", textAsReceived, "the playback notification's key, with its value appended when it is a text"},
    {"Help", "ToolTips", textAsReceived, "the tool tip's text without \"->\""},
    {"Onboarding", "Video", textAsReceived, "the onboarding video notification's value"},
    // Develop (under "Touch" while the touch workspace is open).
    {"Develop|Touch", "Presets", textAsReceived,
     "the develop preset's folder and title (\"folder:title\"); the touch preset's name without \"&\""},
    {"Develop|Touch", "PresetSummary", fixed, "\"PresetApplied\""},
    {"Develop|Touch", "SnapShot", fixed, "what happened to a snapshot"},
    {"Develop|Touch", "WhiteBalance", textAsReceived,
     "\"Picker\", \"Temperature\", \"Tint\", or \"Preset : \" followed by the white-balance preset"},
    {"Develop|Touch", "HSLAdjustments", fixed, "the colour panel's view and the channel adjusted"},
    {"Develop|Touch", "SplitToning", fixed, "\"SplitToningUsed\""},
    {"Develop|Touch", "Detail", fixed, "sharpening or the noise-reduction channel adjusted"},
    {"Develop|Touch", "Effects", fixed, "the effect adjusted"},
    {"Develop|Touch", "CameraCalibration", fixed, "\"CameraCalibrationApplied\""},
    {"Develop|Touch", "Tone Curve", fixed, "\"Tone Curve Used\""},
    {"Develop|Touch", "Basic", fixed, "the basic slider adjusted, or \"AutoTone\""},
    {"Develop|Touch", "LensCorrection", fixed, "the upright mode, or a lens-correction switch and its state"},
    {"Develop|Touch", "EditIn", textAsReceived, "the hand-off step, \" : \" and the notification's value"},
    {"Develop|Touch", "editInTessel", textAsReceived, "the notification's value"},
    {"Develop|Touch", "LocalAdjustment", textAsReceived,
     "the local-adjustment tool added, deleted or reset; any other local-adjustment value as received"},
    {"Develop|Touch", "SyncSettings", textAsReceived, "the settings-sync notification's value"},
    // Touch workspace.
    {"Touch", "TouchModule", textAsReceived, "the touch module shown (\"loupe\" is not sent)"},
    {"Touch", "TouchWorkspace", fixed, "\"Opened\" or \"Closed\""},
    {"Touch", "TouchMode", textAsReceived, "the touch mode, runs of white space made one space"},
    {"Touch", "Culling", fixed, "\"Flags\" or \"StarRating\""},
    // General.
    {"OakmerePreferences", "DefaultAutoTone|DefaultAutoMix", textAsReceived,
     "\"Yes\" or \"No\" from the develop engine's preferences, once per profile; later the preference "
     "notification's value"},
    {"OakmerePreferences", "MoibleImagesLocation|UseSmartPreviewInDevelop", textAsReceived,
     "the preference notification's value"},
    {"OakmerePreferences", "OmMobile", fixed, "\"CatalogDeletedFromPrefs\""},
    {"WhatsNew", "UserAction|DialogVisibleTime", textAsReceived, "the What's New notification's value"},
    {"ReferenceView", "ReferenceViewLaunch|AutoSyncStatus|ImageSelectionCount|SetReferencePhoto|ReferencePhotoLockStatus",
     textAsReceived, "the reference-view notification's value"},
    {"Library", "ZySyncOtherCatalog", textAsReceived, "the notification's value"},
    {"Oakmere", "UpdateNotification", textAsReceived, "the update notification's value"},
    {"OakmereMenu", "Help", textAsReceived, "the application menu entry chosen"},
    {"Library", "UpgradeNardexCatalog|EnableSyncToCloud|ZyAutoSyncEnabledByUser", fixed, "\"Yes\" or \"No\""},
    {"Ommobile", "switchCatalog", fixed, "\"RecoverFromSyncedCatalog\""},
    {"Help", "VRQMenu", textAsReceived,
     "the Help menu entry chosen; \"Sign Out\" alone for a sign-out entry, whatever follows it"},
    {"GPU", "Enablement Sate", fixed, "the graphics acceleration state"},
    // Import and onboarding.
    {"Import", "View", fixed, "\"Open\", \"Import\" or \"Cancel\""},
    {"Import", "DestinationView", textAsReceived, "the destination view chosen"},
    {"Import", "Onboarding", fixed, "\"firstCollectionSyncOn\" or \"firstCollectionSyncOff\""},
    // Library.
    {"Library", "View", fixed, "the library view shown; absent for a view outside the toolkit's table"},
    {"Library", "QuickDevelop", identifier,
     "the quick-develop setting's label, or the command's identifier without its prefix and parameters"},
    {"Library", "Culling", fixed, "\"Flags\", \"ColorLabel\" or \"StarRating\""},
    {"Library", "FaceView", textAsReceived,
     "\"PersonNamed\" or \"SinglePersonView\" for face commands; the face-view notification's value"},
    {"Library", "KeywordSets|Keywords|SmartCollections", textAsReceived, "the notification's value"},
    // Slideshow, video, catalog migration.
    {"SlideshowWaymark", "Commands", textAsReceived, "the slideshow command notification's value"},
    {"VideoWaymark", "Commands", textAsReceived, "\"Import\" for a video import; otherwise the video command notification's value"},
    {"NRXImport", "NRXImportFailed", textAsReceived, "the failure notification's value"},
    {"NRXImport",
     "NRXImportMenu|ProgressBarDialogURL|AcclimatizationURL|AcclimatizationDialog|NRXimportBrowse|"
     "NRXImportCatalogUIDialog|NRXimportBrowseOnboarding|NRXImportCatalogUIDialogOnboarding|NRXimportVisible|"
     "NRXimportHelpMenu|NRXImportStarted|NRXImportSuccessful",
     fixed, "the step of the migration, or how its dialog was dismissed"},
};

const GroupRule kGroupRules[] = {
    {"PublishService", "*", identifierAsReceived, "named after the publish-service notification's key", "‹notified key›"},
    {"ExportSettings", "*", identifierAsReceived, "named after the slideshow export's type", nullptr},
};

const char* const kYesNo = "\"Yes\" or \"No\"";

const KeyRule kKeyRules[] = {
    // Session and environment.
    {"*", "MonitorResolution", "ResolutionType", exactAsReceived, "width and height of one screen in pixels"},
    {"*", "IsTouchScreen", "TouchScreenPoint", fixed, "\"true\" or \"false\""},
    {"*", "InstallerType", "Installer", textAsReceived, "the host's installer type"},
    {"*", "OMSessionDuration", "Duration", rounded, "the session's length rounded up to ten minutes, then \"mins\""},
    {"*", "PublishService", "ServiceName", identifier, "the export service's identifier without its prefix"},
    {"*", "PublishService", "ServiceCondition", identifierAsReceived, "the notification's key"},
    // Catalog statistics.
    {"*", "CatalogCameraInfo", "Camera", textAsReceived, "the camera model's name in the catalog"},
    {"*", "CatalogCameraInfo", "Lens", textAsReceived, "the lens's name in the catalog; absent without one"},
    {"*", "CatalogCameraInfo", "ImageFormat", identifierAsReceived, "the file format as the catalog stores it"},
    {"*", "CatalogCameraInfo", "Images", exactAsReceived, "images of that camera, lens and format, not rounded"},
    {"*", "CollectionDetails", "Count", counted, "the number of collections, minus one"},
    {"*", "CollectionDetails", "HierarchyDepth", counted, "the deepest nesting of collections"},
    {"*", "CollectionDetails", "SyncCollectionCount", counted, "the number of collections synchronised to the cloud"},
    {"*", "CatlogImageCount", "ImageCount", rounded, "images in the catalog, rounded up to a multiple of 100"},
    {"*", "CatlogImageCount", "CatalogID", identifierAsReceived, "the catalog's identifier as stored in it"},
    {"*", "ProcessVersion", "*", exactAsReceived, "images of that process version, not rounded",
     {"‹process version›", identifierAsReceived, "the process version"}},
    {"*", "FileType", "*", rounded, "images of that file type, rounded up to a multiple of 100",
     {"‹file type›", identifierAsReceived, "the file type"}},
    // Develop.
    {"LocalAdjustment", "Crop", "CropAspectRatio|CropAngle", rounded, "the crop's aspect ratio or angle, two decimals"},
    // General.
    {"*", "SyncError", "Error|AssetURL|StatusCode|ErrorMsg", textAsReceived,
     "a field of the sync error: the error, the asset's URL, the status code, the message"},
    {"*", "ExportDetails", "preset", textAsReceived, "the selected export preset's folder"},
    {"*", "ExportDetails", "title", textAsReceived, "the export provider's title, or the selected preset's name"},
    {"*", "ExportDetails", "id", identifierAsReceived, "the export service provider"},
    {"*", "ExportDetails", "exportLocation", identifierAsReceived, "the kind of destination"},
    {"*", "ExportDetails", "ImageExportFormat", identifierAsReceived, "the image format"},
    {"*", "ExportDetails", "VideoExportFormat", textAsReceived, "the video synopsis's first word, or \"videoExcluded\""},
    {"*", "ExportDetails", "ExportCount", counted, "the number of photos exported"},
    {"*", "ExportDetails", "AddToCatalog|UseSubFolder|OutputSharpening|UseWatermark", fixed, kYesNo},
    {"*", "ExportDetails", "OutputSharpeningMedia", identifierAsReceived, "the medium sharpened for"},
    {"*", "ExportDetails", "PostProcessing", textAsReceived, "what happens after the export"},
    {"*", "LaunchTimeDetails", "*", exactAsReceived, "the launch timing in seconds",
     {"‹timing name›", identifierAsReceived, "the name of the launch stage"}},
    {"*", "Card Details", "UseQuorrel", fixed, "the acceleration preference: \"true\", \"false\" or \"nil\""},
    {"*", "Card Details", "Type", fixed, "\"OpenGL\" or \"OpenCL\""},
    {"*", "Card Details", "SupportedDevices|Vendor|Version|Renderer|LanguageVersion|OpenGLSupport|OpenCLSupport",
     textAsReceived, "the graphics processor's details"},
    {"*", "Card Details", "OpenCLVendor|OpenCLVersion|OpenCLName|OpenCLProfile|OpenCLExtensions", textAsReceived,
     "the OpenCL platform's name, \":\" and its detail"},
    {"*", "PluginDetails", "PluginId", identifierAsReceived, "the plug-in's identifier"},
    {"*", "PluginDetails", "PluginName", textAsReceived, "the plug-in's name (the default text of a localisable name)"},
    {"*", "MemoryUsageDetails", "RealMemoryUsed|VirtualMemoryUsed", rounded,
     "the resident or virtual size in MiB, floored to a tenth", {}, false},
    {"*", "MemoryUsageDetails", "RealMemoryUsedPercent", rounded,
     "the resident size as a percentage of the usable address space, one decimal", {}, false},
    {"*", "MemoryUsageDetails", "MemoryCacheSize", rounded, "the image cache's size in MiB, two decimals", {}, false},
    {"*", "MemoryUsageDetails", "MemoryCacheSizePercent", rounded, "the cache's size as a percentage of its limit, one decimal",
     {}, false},
    {"*", "MemoryUsageDetails", "FennicVirtualMemoryUsed|FennicVirtualMemoryUsedPercent", rounded,
     "the develop engine's virtual memory in MiB (two decimals) or its percentage (one decimal)", {}, false},
    // Import.
    {"*", "ImportDetails", "SourceType", fixed, "where the images come from"},
    {"*", "ImportDetails", "TypeOfImport", fixed, "how the images are brought in"},
    {"*", "ImportDetails", "CopyAsDNGFailure", fixed, "\"InputNotRaw\""},
    {"*", "FileHandlingParams", "AllImportParamsRecorded", fixed, "whether the import was an automatic one"},
    {"*", "FileHandlingParams", "SmartPreview|IgnoreSuspectedDuplicates|MakeSecondCopy|AddToCollection", fixed,
     "\"Yes\" or \"No\"; absent when the host gave no switch"},
    {"*", "FileHandlingParams", "PreviewQuality", fixed, "the preview quality's label"},
    {"*", "AppliedDuringImport", "DevelopSettings", textAsReceived, "the develop preset applied during import, or \"None\""},
    {"*", "AppliedDuringImport", "MetadataPreset|Keywords", fixed, "\"Applied\" or \"NotApplied\""},
    {"*", "AppliedDuringImport", "RenamingEnabled", fixed, kYesNo},
    {"*", "Destination", "OrganizationScheme", identifierAsReceived, "how destination folders are organised"},
    {"*", "Destination", "DateFormat", textAsReceived, "the date format of folder names"},
    {"*", "Destination", "WhereOnDisk:SubFolderApplicable", fixed, kYesNo},
    {"*", "TetherDetails", "AddedDeviceName|RestartedDeviceManufacter|RestartedDeviceCameraName|RestartedDeviceErrorCode",
     textAsReceived, "the tethered device's name, maker, camera name or error code"},
    {"*", "TetherDetails", "CaptureStatus", fixed, "\"Success\" or \"Failure\""},
    {"*", "WatchedFolder", "WatchedFolderStatus", fixed, "\"Enabled\" or \"Disabled\""},
    {"*", "AutoSyncCollection", "CollectionCreated|CollectionToBeSynced", fixed, kYesNo},
    // Library.
    {"PublishService", "*", "ServiceName", identifier, "the publish service's identifier without the export-service prefix"},
    {"*", "PhotoMergeDetails", "PhotoMergeType", identifierAsReceived, "the kind of merge"},
    {"*", "PhotoMergeDetails", "ImageCount", exactAsReceived, "the number of images merged, as a whole number"},
    {"*", "PhotoMergeDetails", "DeghostAmount|ProjectionMode", textAsReceived, "the merge's setting"},
    {"*", "PhotoMergeDetails", "BoundaryWarp", exactAsReceived, "the boundary warp, as a whole number"},
    {"*", "PhotoMergeDetails", "QuitStatus", fixed, "\"Commit\" or \"Cancel\""},
    // Slideshow: the panels' settings go out as labels.
    {"Properties", "*", "StrokeBorderWidth", bucketed, "the stroke's width as a label"},
    {"Properties", "*", "ShadowOpacity|IdentityOpacity|RatingOpacity|ColorWashOpacity|BackgroundImageOpacity", bucketed,
     "the opacity as a label"},
    {"Properties", "*", "IdentityScale|RatingScale|IntroScreenIdentityPlateScale|EndingScreenIdentityPlateScale", bucketed,
     "the scale as a label"},
    {"Properties", "*", "ShadowOffset|ShadowRadius", bucketed, "the shadow's offset or radius as a label"},
    {"Properties", "*", "TotalTextAdornments", bucketed, "the number of text adornments: 0, 1, 2 or \">=3\""},
    {"Properties", "*", "SlideLength|CrossFades", bucketed, "the duration as a label"},
    {"Properties", "*", "PanAndZoomSpeed", bucketed, "the pan-and-zoom speed as a label"},
    {"Properties", "*", "AudioBalance", bucketed, "the share of music against the video's sound, as a label"},
    {"Properties", "*", "PlaybackScreen", bucketed, "the screen used, as a label"},
    {"Properties", "*", "TotalImages", bucketed, "the number of images as a label"},
    {"Properties", "*", "TotalMusics", counted, "the number of music files"},
    {"Properties", "*", "SlideshowQuality", textAsReceived, "the slideshow's quality setting, or \"NOVALUE\""},
    {"Properties", "*", "SlideshowMode", fixed, "\"manual\" or \"automatic\""},
    {"Properties", "*", "AspectPreview", fixed, "the aspect ratio's label"},
    {"Properties", "*", "*", fixed, "a switch: \"YES\" or \"NO\"", {"‹switch›", fixed, "the setting's name"}},
    {"ExportSettings", "*", "PDFResolution|JpegResolution|VideoResolution", fixed,
     "one of eleven known resolutions, or \"other\""},
    {"ExportSettings", "*", "PDFQuality|Jpeguality", bucketed, "the JPEG quality as a label"},
    {"ExportSettings", "*", "PDFAutoFullScreen", fixed, "\"YES\" or \"NO\""},
    {"CheckOGLSupport", "avInfo", "failureType|operatingSystem|majorVersion|minorVersion", textAsReceived,
     "the OpenGL check's failure type, the operating system and its version"},
    // Video.
    {"Import", "ImportProperties",
     "TotalSelected|TotalSucceeded|TotalFailed|FailedByUnsupportedCodec|Resolution_HD|Resolution_2K|Resolution_4K|"
     "Resolution_8K",
     bucketed, "the count: \"0\" to \"5\" exactly, then \"more than 5\", \"more than 10\" … \"more than 1000\""},
    {"*", "CodecUsageProperties", "RequestFrom", textAsReceived, "who asked for the codec"},
    {"*", "CodecUsageProperties", "CodecIdentifier", identifierAsReceived, "the codec's identifier"},
    {"*", "CodecUsageProperties", "CodecAllow", fixed, "\"YES\" or \"NO\""},
    // Catalog migration.
    {"*", "CatalogInfo", "PhotoCount", exactAsReceived, "the number of photos in the migrated catalog, not rounded"},
};

// What the improvement program receives at its start, by argument.
struct ArgumentRule {
    Value value;
    const char* how;
    bool examples = true;
};

const ArgumentRule kArgumentRules[] = {
    {fixed, "\"KX\""},
    {fixed, "\"Oakmere\""},
    {identifier, "the host's version"},
    {identifier, "the host's build number"},
    {identifier, "the host's locale"},
    {fixed, "-1, or 0 for a beta build"},
    {identifier, "the handle of the host's main window", false},
    {textAsReceived, "the directory of the host's executable (a path that may hold the user's name)", false},
    {fixed, "\"OM4\""},
    {fixed, "0, 1 or 2: how participation was asked"},
    {fixed, "\"NOPERSONGUID@CorvaneID\""},
    {fixed, "\"NOPERSONGUID@CorvaneID\""},
    {fixed, "null"},
    {fixed, "4"},
    {fixed, "true"},
};

// ---------------------------------------------------------------------------
// Matching the journal against the tables
// ---------------------------------------------------------------------------

bool matches(std::string_view pattern, std::optional<std::string_view> text) {
    if (pattern == "*") return true;
    if (!text) return false;
    while (true) {
        std::size_t bar = pattern.find('|');
        if (pattern.substr(0, bar) == *text) return true;
        if (bar == std::string_view::npos) return false;
        pattern.remove_prefix(bar + 1);
    }
}

// The first row of `rules` that `matchesRule` takes, or nullptr.
template <typename Rules, typename Matches>
auto firstRule(const Rules& rules, Matches matchesRule) -> decltype(&rules[0]) {
    for (const auto& r : rules) {
        if (matchesRule(r)) return &r;
    }
    return nullptr;
}

struct AbsentFirstCaseless {
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        if (!a || !b) return !a && b;
        return caselessLess(*a, *b);
    }
};
struct ByteOrder {
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        if (!a || !b) return !a && b;
        return std::string_view(*a) < std::string_view(*b);
    }
};

// How many values of a row are shown.
constexpr std::size_t kExamplesShown = 6;

// Distinct values of a row: how many, and the first few in the order they
// are listed, so that the text does not follow the order of the tour's steps.
template <typename Less>
struct Examples {
    DistinctValues distinct;
    SmallestValues<Less> first{kExamplesShown};
    void add(std::optional<std::string_view> value, DistinctBudget& budget) {
        distinct.add(value, budget);
        first.add(value);  // also once the row stopped counting
    }
};

struct Seen {
    Examples<AbsentFirstCaseless> values;
    Examples<AbsentFirstCaseless> variables;  // what the row's varying part was
};

struct EventRow {
    const EventRule* rule;
    Seen seen;
};

struct KeyRow {
    std::string key;
    const KeyRule* rule;
    Seen seen;
};

struct GroupSection {
    const GroupRule* rule = nullptr;
    std::size_t count = 0;
    std::vector<KeyRow> keys;  // in the order first sent
    std::unordered_map<std::string, std::size_t> keyIndex;  // shown key -> index in keys
    Examples<ByteOrder> names;  // names seen, for a section that stands for several
};

const EventRule kUndescribedEvent{"*", "*", textAsReceived, "not described in the dictionary's table: review it"};
const KeyRule kUndescribedKey{"*", "*", "*", textAsReceived, "not described in the dictionary's table: review it"};

// The row of each table that describes a value of the journal: the first
// that matches, else the undescribed one (a group name: none).
const EventRule& eventRuleFor(std::optional<std::string_view> category, std::optional<std::string_view> action) {
    const EventRule* rule = firstRule(kEventRules, [&](const EventRule& r) {
        return matches(r.category, category) && matches(r.action, action);
    });
    return rule ? *rule : kUndescribedEvent;
}

const GroupRule* groupRuleFor(std::optional<std::string_view> subcategory, std::optional<std::string_view> name) {
    return firstRule(kGroupRules, [&](const GroupRule& g) { return matches(g.subcategory, subcategory) && matches(g.name, name); });
}

const KeyRule& keyRuleFor(std::optional<std::string_view> subcategory, std::optional<std::string_view> name,
                          std::string_view key) {
    const KeyRule* rule = firstRule(kKeyRules, [&](const KeyRule& k) {
        return matches(k.subcategory, subcategory) && matches(k.name, name) && matches(k.key, key);
    });
    return rule ? *rule : kUndescribedKey;
}

using Names = std::tuple<std::string, std::string, std::string>;
struct CaselessNames {
    bool operator()(const Names& a, const Names& b) const {
        if (std::get<0>(a) != std::get<0>(b)) return caselessLess(std::get<0>(a), std::get<0>(b));
        if (std::get<1>(a) != std::get<1>(b)) return caselessLess(std::get<1>(a), std::get<1>(b));
        return caselessLess(std::get<2>(a), std::get<2>(b));
    }
};

const char* const kMarker = "⚠ as received";

// How a value is made, in words; a row with a varying part says what that
// part is after it, with `marker` where that part is passed on as received.
std::string howText(const char* how, const Variable& variable, const std::string& marker) {
    std::string out = how;
    if (variable.name) {
        out += std::string(". ") + variable.name + ": " + variable.how + " (" + kindName(variable.value.kind) +
               (variable.value.asReceived ? ", " + marker : "") + ")";
    }
    return out;
}

ValueDescription described(Value value, const char* how, const Variable& variable) {
    return {value.asReceived || (variable.name && variable.value.asReceived), kindName(value.kind),
            howText(how, variable, kMarker)};
}

// ---------------------------------------------------------------------------
// Markdown
// ---------------------------------------------------------------------------

constexpr std::size_t kExampleLength = 60;

std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return journal::escapeForTerminal(out);
}

std::string codeSpan(const std::string& text) {
    std::string fence = text.find('`') == std::string::npos ? "`" : "``";
    std::string padding = fence.size() > 1 ? " " : "";
    return fence + padding + cell(text) + padding + fence;
}

std::string example(const JournalText& value) {
    if (!value) return "*(absent)*";
    return codeSpan(shortened(readableText(value), kExampleLength));
}

std::string code(const JournalText& text) { return codeSpan(text.value_or("")); }

// The examples of a row, each as `show` writes it, the rest counted.
template <typename Less, typename Show>
std::string exampleList(const Examples<Less>& examples, Show show) {
    std::string out;
    std::size_t i = 0;
    for (const auto& v : examples.first.values()) out += (i++ ? ", " : "") + show(v);
    const std::size_t count = examples.distinct.count();
    if (count > i || examples.distinct.capped()) {
        out += " … +" + std::to_string(count - i) + (examples.distinct.capped() ? "+" : "") + " more";
    }
    return out;
}

std::string kindCell(Value value) {
    std::string kind = kindName(value.kind);
    return value.asReceived ? std::string("**") + kMarker + "** · " + kind : kind;
}

// The "how" cell; a row with a varying part says what that part is after it.
std::string howCell(const char* how, const Variable& variable) {
    return cell(howText(how, variable, std::string("**") + kMarker + "**"));
}

std::string examplesCell(const Seen& seen, const Variable& variable, bool examples) {
    if (!examples) return "*(differs by machine)*";
    std::string values = exampleList(seen.values, example);
    if (!variable.name) return values;
    return std::string(variable.name) + ": " + exampleList(seen.variables, code) + "; values: " + values;
}

std::string alternatives(const char* pattern) {
    std::string out = pattern;
    for (std::size_t at = out.find('|'); at != std::string::npos; at = out.find('|', at + 2)) out.replace(at, 1, ", ");
    return out == "*" ? std::string("any") : out;
}

// ---------------------------------------------------------------------------
// The dictionary, made as the journal is read
// ---------------------------------------------------------------------------

// What the dictionary knows of a (category, subcategory, name) of group as
// sent: its section, and the row of each key sent in it.
struct GroupKind {
    std::string subcategory, name;
    bool hasSubcategory = false, hasName = false;
    GroupSection* section = nullptr;
    std::unordered_map<std::string, std::size_t> keyRows;  // key as sent -> index of its row in the section

    std::optional<std::string_view> subcategoryText() const {
        return hasSubcategory ? std::optional<std::string_view>(subcategory) : std::nullopt;
    }
    std::optional<std::string_view> nameText() const {
        return hasName ? std::optional<std::string_view>(name) : std::nullopt;
    }
};

// An open group of the journal: the kind it was opened as.
struct OpenGroup {
    GroupKind* kind = nullptr;
};

// The texts of a record's fields as one key for a cache: each present or
// absent, then its bytes.
void cacheKey(std::string& out, std::initializer_list<std::optional<std::string_view>> parts) {
    out.clear();
    for (const auto& part : parts) {
        out += part ? '+' : '-';
        out += part.value_or("");
        out += '\0';
    }
}

class Dictionary {
public:
    void add(const journal::Record& r) {
        switch (kindOf(r)) {
        case journal::RecordKind::Event: event(r); break;
        case journal::RecordKind::GroupOpened: openGroup(r); break;
        case journal::RecordKind::KeyAdded: addKey(r); break;
        case journal::RecordKind::UsageLogLoaded: open_.clear(); break;
        case journal::RecordKind::ProgramStart: programStart(r); break;
        case journal::RecordKind::DisplayNames: displayNames(r); break;
        default: break;
        }
    }

    void write(std::ostream& out, std::vector<std::string>& unmatched) const {
        introduction(out);
        eventTable(out);
        groupSections(out);
        programTable(out);
        unreachedTable(out, unmatched);
    }

    bool capped() const { return budget_.left == 0 || rowsCapped_ || anyCapped_; }

private:
    void event(const journal::Record& r) {
        const auto category = r.text("category"), action = r.text("action");
        cacheKey(key_, {category, action});
        auto cached = eventCache_.find(key_);
        if (cached == eventCache_.end()) {
            if (eventCache_.size() >= kRowsKept) {
                rowsCapped_ = true;
                return;
            }
            cached = eventCache_.emplace(key_, eventRow(category, action)).first;
        }
        EventRow& row = *cached->second;
        const EventRule& rule = *row.rule;
        row.seen.values.add(r.text("value"), budget_);
        if (std::string_view(rule.category) == "*" && rule.variable.name) row.seen.variables.add(readableText(category), budget_);
        if (std::string_view(rule.action) == "*" && rule.variable.name) row.seen.variables.add(readableText(action), budget_);
        anyCapped_ = anyCapped_ || row.seen.values.distinct.capped() || row.seen.variables.distinct.capped();
    }

    EventRow* eventRow(std::optional<std::string_view> category, std::optional<std::string_view> action) {
        const EventRule* rule = &eventRuleFor(category, action);
        used_.insert(rule);
        const bool variable = rule->variable.name != nullptr;
        std::string shownCategory = std::string_view(rule->category) == "*" && variable ? rule->variable.name
                                                                                        : readableText(category);
        std::string shownAction = std::string_view(rule->action) == "*" && variable ? rule->variable.name
                                                                                    : readableText(action);
        return &events_.try_emplace({shownCategory, shownAction}, EventRow{rule, {}}).first->second;
    }

    void openGroup(const journal::Record& r) {
        const auto category = r.text("category"), subcategory = r.text("subcategory"), name = r.text("name");
        cacheKey(key_, {category, subcategory, name});
        auto cached = kinds_.find(key_);
        if (cached == kinds_.end()) {
            if (kinds_.size() >= kRowsKept) {
                rowsCapped_ = true;
                open_.open(journal::groupId(r));  // its keys are not counted
                return;
            }
            cached = kinds_.emplace(key_, groupKind(category, subcategory, name)).first;
        }
        GroupKind& kind = cached->second;
        ++kind.section->count;
        kind.section->names.add(readableText(name), budget_);
        open_.open(journal::groupId(r)).kind = &kind;
    }

    GroupKind groupKind(std::optional<std::string_view> category, std::optional<std::string_view> subcategory,
                        std::optional<std::string_view> name) {
        const GroupRule* rule = groupRuleFor(subcategory, name);
        if (rule) used_.insert(rule);
        std::string shownName = rule && rule->shownAs ? rule->shownAs : readableText(name);
        GroupSection& section = groups_[{readableText(category), readableText(subcategory), shownName}];
        section.rule = rule;
        GroupKind kind;
        kind.section = &section;
        kind.hasSubcategory = subcategory.has_value();
        kind.subcategory = subcategory.value_or("");
        kind.hasName = name.has_value();
        kind.name = name.value_or("");
        return kind;
    }

    void addKey(const journal::Record& r) {
        // Keys without a group never reach the log as a group.
        const OpenGroup* group = open_.find(journal::groupId(r));
        // A group forgotten for want of room may be the one the key is for.
        if (!group && open_.forgotten() > 0) rowsCapped_ = true;
        if (!group || !group->kind) return;
        GroupKind& kind = *group->kind;
        const std::string_view key = r.text("key").value_or("(absent)");
        auto found = kind.keyRows.find(std::string(key));
        if (found == kind.keyRows.end()) {
            if (kind.section->keys.size() >= kKeysKept) {
                rowsCapped_ = true;
                return;
            }
            found = kind.keyRows.emplace(std::string(key), keyRow(kind, key)).first;
        }
        KeyRow& row = kind.section->keys[found->second];
        row.seen.values.add(r.text("value"), budget_);
        if (std::string_view(row.rule->key) == "*" && row.rule->variable.name) row.seen.variables.add(key, budget_);
        anyCapped_ = anyCapped_ || row.seen.values.distinct.capped() || row.seen.variables.distinct.capped();
    }

    // The index of the section's row for `key`, made on first sight.
    std::size_t keyRow(GroupKind& kind, std::string_view key) {
        const KeyRule* rule = &keyRuleFor(kind.subcategoryText(), kind.nameText(), key);
        used_.insert(rule);
        GroupSection& section = *kind.section;
        const bool variableKey = std::string_view(rule->key) == "*" && rule->variable.name;
        std::string shownKey = variableKey ? rule->variable.name : std::string(key);
        auto at = section.keyIndex.find(shownKey);
        if (at == section.keyIndex.end()) {
            at = section.keyIndex.emplace(shownKey, section.keys.size()).first;
            section.keys.push_back(KeyRow{shownKey, rule, {}});
        }
        return at->second;
    }

    void programStart(const journal::Record& r) {
        auto args = r.field("args");
        if (!args || !args->is_array()) return;
        std::size_t i = 0;
        for (auto value : simdjson::dom::array(*args)) {
            if (i >= kArgumentsKept) break;
            arguments_[i++].add(journal::compactJson(value), budget_);
        }
    }

    void displayNames(const journal::Record& r) {
        auto names = r.field("names");
        if (!names || !names->is_array()) return;
        for (auto name : simdjson::dom::array(*names)) displayNames_.add(journal::compactJson(name), budget_);
    }

    void introduction(std::ostream& out) const;
    void eventTable(std::ostream& out) const;
    void groupSections(std::ostream& out) const;
    void programTable(std::ostream& out) const;
    void unreachedTable(std::ostream& out, std::vector<std::string>& unmatched) const;

    static constexpr std::size_t kArgumentsKept = 64;

    std::map<std::pair<std::string, std::string>, EventRow> events_;
    std::unordered_map<std::string, EventRow*> eventCache_;  // category and action as sent -> row
    std::map<Names, GroupSection, CaselessNames> groups_;
    std::unordered_map<std::string, GroupKind> kinds_;  // category, subcategory and name as sent -> kind
    journal::OpenGroups<OpenGroup> open_;
    std::set<const void*> used_;
    std::map<std::size_t, Examples<ByteOrder>> arguments_;
    Examples<ByteOrder> displayNames_;
    DistinctBudget budget_;
    std::string key_;
    bool rowsCapped_ = false, anyCapped_ = false;
};

void Dictionary::introduction(std::ostream& out) const {
    std::size_t rows = 0, marked = 0;
    auto count = [&](Value value, const Variable& variable) {
        ++rows;
        if (value.asReceived || (variable.name && variable.value.asReceived)) ++marked;
    };
    for (const auto& [names, row] : events_) count(row.rule->value, row.rule->variable);
    for (const auto& [names, section] : groups_) {
        for (const auto& k : section.keys) count(k.rule->value, k.rule->variable);
    }

    out << kDataDictionaryTitle << "\n\n"
        << "Everything the toolkit sends to the usage log: every usage event (category, action, value) and every data\n"
        << "group (category, subcategory, name) with its keys, and the kind of each value. It is generated from the\n"
        << "journal of the tour session, `examples/sessions/tour.lua`, which reaches every subscription of the\n"
        << "toolkit; do not edit it by hand. `make dictionary` regenerates it, and a test fails when this copy is\n"
        << "stale.\n\n"
        << "## Kinds of value\n\n"
        << "| Kind | Meaning |\n|---|---|\n";
    for (const auto& k : kKinds) out << "| " << k.name << " | " << cell(k.meaning) << " |\n";
    out << "\n**" << kMarker << "** marks every value, and every category, action, group name or key, that the toolkit\n"
        << "passes on as the host gave it instead of reducing it: that is where a reviewer must look. " << marked << " of "
        << rows << " rows carry it. A report that the dictionary's table does not describe is marked so too.\n\n"
        << "The last column shows the values the tour sent.\n\n";
    if (capped()) {
        out << "The journal held more variety than the dictionary keeps in memory: a \"+\" after a number of values\n"
            << "means at least that many, and rows past the limits are left out.\n\n";
    }
}

void Dictionary::eventTable(std::ostream& out) const {
    out << "## Usage events\n\n"
        << "| Category | Action | Kind of value | How the value is made | In the tour |\n|---|---|---|---|---|\n";
    for (const auto& [names, row] : events_) {
        const EventRule& r = *row.rule;
        out << "| " << cell(names.first) << " | " << cell(names.second) << " | " << kindCell(r.value) << " | "
            << howCell(r.how, r.variable) << " | " << examplesCell(row.seen, r.variable, r.examples) << " |\n";
    }
}

void Dictionary::groupSections(std::ostream& out) const {
    out << "\n## Data groups\n\n"
        << "Each group is opened, then filled with its keys; a group of the reserved category \"WM Reserved\" is\n"
        << "opened by name alone.\n";
    for (const auto& [names, section] : groups_) {
        const auto& [category, subcategory, name] = names;
        out << "\n### " << cell(category) << " · " << cell(subcategory) << " · " << cell(name) << "\n\n";
        if (section.rule) {
            out << "The group is " << section.rule->how << " (" << kindName(section.rule->value.kind)
                << (section.rule->value.asReceived ? std::string(", **") + kMarker + "**" : "") << ")";
            if (section.rule->shownAs) out << "; in the tour: " << exampleList(section.names, code);
            out << ".\n\n";
        }
        if (section.keys.empty()) {
            out << "No keys in the tour.\n";
            continue;
        }
        out << "| Key | Kind of value | How the value is made | In the tour |\n|---|---|---|---|\n";
        for (const auto& k : section.keys) {
            const KeyRule& r = *k.rule;
            out << "| " << cell(k.key) << " | " << kindCell(r.value) << " | " << howCell(r.how, r.variable) << " | "
                << examplesCell(k.seen, r.variable, r.examples) << " |\n";
        }
    }
}

void Dictionary::programTable(std::ostream& out) const {
    if (arguments_.empty() && displayNames_.distinct.count() == 0) return;
    out << "\n## Handed to the improvement program\n\n"
        << "At its start the improvement program receives the product's display names and fifteen arguments.\n\n";
    if (displayNames_.distinct.count() > 0) out << "Display names (fixed label): " << exampleList(displayNames_, code) << "\n\n";
    out << "| # | Argument | Kind of value | What it is | In the tour |\n|---|---|---|---|---|\n";
    const auto& argumentNames = programStartArgumentNames();
    for (const auto& [i, values] : arguments_) {
        const ArgumentRule* r = i < std::size(kArgumentRules) ? &kArgumentRules[i] : nullptr;
        Value value = r ? r->value : textAsReceived;
        std::string shown = r && !r->examples ? "*(differs by machine)*" : exampleList(values, code);
        out << "| " << i + 1 << " | " << (i < argumentNames.size() ? argumentNames[i] : "argument") << " | "
            << kindCell(value) << " | " << cell(r ? r->how : "not described: review it") << " | " << shown << " |\n";
    }
}

// Rows of the table that nothing in the journal matched: reports the toolkit
// can make that the tour does not reach. They are listed too, so that a
// reviewer sees them; the command also names them on stderr.
void Dictionary::unreachedTable(std::ostream& out, std::vector<std::string>& unmatched) const {
    struct Unreached {
        std::string what, name;
        Value value;
        const char* how;
        const Variable* variable;
    };
    std::vector<Unreached> unreached;
    for (const auto& r : kEventRules) {
        if (used_.count(&r)) continue;
        unreached.push_back({"event " + alternatives(r.category), alternatives(r.action), r.value, r.how, &r.variable});
        unmatched.push_back("event " + std::string(r.category) + " / " + r.action);
    }
    for (const auto& r : kKeyRules) {
        if (used_.count(&r)) continue;
        std::string group = std::string_view(r.name) == "*" ? "of subcategory " + alternatives(r.subcategory)
                                                             : alternatives(r.name);
        unreached.push_back({"group " + group, alternatives(r.key), r.value, r.how, &r.variable});
        unmatched.push_back("key " + std::string(r.name) + " / " + r.key);
    }
    if (unreached.empty()) return;
    out << "\n## Described but not in the tour\n\n"
        << "The toolkit holds these reports too, but nothing in the tour produces them: no notification of the\n"
        << "host leads to them; only a host that calls the toolkit's functions directly could.\n\n"
        << "| Event or group | Action or key | Kind of value | How the value is made |\n|---|---|---|---|\n";
    for (const auto& u : unreached) {
        out << "| " << cell(u.what) << " | " << cell(u.name) << " | " << kindCell(u.value) << " | "
            << howCell(u.how, *u.variable) << " |\n";
    }
}

}  // namespace

std::optional<std::string> dataDictionaryText(const std::string& journal, std::ostream& err,
                                              std::vector<std::string>& unmatched) {
    JournalInput input(journal, err, false);
    if (!input.open()) return std::nullopt;
    auto dictionary = std::make_unique<Dictionary>();
    journal::Record record;
    while (input.next(record)) dictionary->add(record);
    if (!input.finish()) return std::nullopt;
    std::ostringstream text;
    dictionary->write(text, unmatched);
    return text.str();
}

ValueDescription describeEvent(const JournalText& category, const JournalText& action) {
    const EventRule& rule = eventRuleFor(category, action);
    return described(rule.value, rule.how, rule.variable);
}

std::optional<ValueDescription> describeGroupName(const JournalText& subcategory, const JournalText& name) {
    const GroupRule* rule = groupRuleFor(subcategory, name);
    if (!rule) return std::nullopt;
    return described(rule->value, rule->how, Variable{});
}

ValueDescription describeGroupKey(const JournalText& subcategory, const JournalText& name, const std::string& key) {
    const KeyRule& rule = keyRuleFor(subcategory, name, key);
    return described(rule.value, rule.how, rule.variable);
}

ValueDescription describeProgramArgument(std::size_t index) {
    if (index >= std::size(kArgumentRules)) return described(textAsReceived, "not described: review it", Variable{});
    const ArgumentRule& r = kArgumentRules[index];
    return described(r.value, r.how, Variable{});
}

int writeDataDictionaryFile(const DictionaryOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> unmatched;
    const std::optional<std::string> text = dataDictionaryText(options.journal, err, unmatched);
    if (!text) return 2;
    if (!unmatched.empty()) {
        err << "waymark-host: note: " << unmatched.size() << " rows of the dictionary's table match nothing in "
            << journal::escapeForTerminal(options.journal) << ":\n";
        for (const auto& u : unmatched) err << "    " << u << "\n";
    }
    if (options.out.empty()) {
        out << *text;
        return 0;
    }
    std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
    file << *text;
    file.close();
    if (!file) {
        err << "waymark-host: cannot write " << options.out << "\n";
        return 2;
    }
    return 0;
}

}  // namespace waymark::host
