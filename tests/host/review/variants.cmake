# The toolkits that `review` is tested on: each is this toolkit with one
# script patched (the text FIND, which must occur exactly once, replaced by
# REPLACE), built like Waymark.dll (tests/CMakeLists.txt), and compared with
# the toolkit itself by review_check.cmake. One row per variant:
#   NAME | SCRIPT | FIND | REPLACE | SIDE | STATUS | EXPECTED
# SIDE says which side of the review the variant is (new: `review
# Waymark.dll --toolkit VARIANT`; old: `review VARIANT`); STATUS is the exit
# status; EXPECTED a line standard output must hold, its fields apart by
# tabs (ending in "...": a line that starts so). ${VARIANTS} is the
# directory of the variants. Rows are split at "|", which none of the scripts' texts holds.
set(review_variants
    "label_added|scripts/trackers/QxWaymarkImport.lua|    importCancelHandler = \"Cancel\",\n|    importCancelHandler = \"Cancel\",\n    importRetryHandler = \"Retry\",\n|new|1|QxWaymarkImport\tevent Import · View\tvalue\tfixed label: \"Cancel\", \"Import\", \"Open\"\tfixed label: \"Cancel\", \"Import\", \"Open\", \"Retry\"\tlets more leave"
    "bucket_split|scripts/trackers/QxWaymarkSlideshow.lua|    { \"half opaque\" },\n|    { \"mostly opaque\", above = 0.5, atMost = 0.9 },\n    { \"half opaque\" },\n|new|1|QxWaymarkSlideshow\tgroup SlideshowWaymark · Properties · BackDropPanel\tkey ColorWashOpacity\tbucketed count: \"NOVALUE\", \"fully transparent\", \"fully opaque\", \"half transparent\", \"half opaque\"\tbucketed count: \"NOVALUE\", \"fully transparent\", \"fully opaque\", \"half transparent\", \"mostly opaque\", \"half opaque\"\tlets more leave"
    "key_added|scripts/trackers/QxWaymarkImport.lua|              { \"DateFormat\", K.asReceived(\"the date format of folder names\") },\n|              { \"DateFormat\", K.asReceived(\"the date format of folder names\") },\n              { \"FolderDepth\", K.number { integer = true } },\n|new|1|QxWaymarkImport\tgroup Import · Location · Destination\tkey FolderDepth\t(none)\texact number (integer)\tlets more leave"
    "label_to_text|scripts/trackers/QxWaymarkImport.lua|        Keywords = K.label { \"Applied\", \"NotApplied\" },|        Keywords = K.text { of = \"the keywords applied\" },|new|1|QxWaymarkImport\tgroup Import · PreviewParams · AppliedDuringImport\tkey Keywords\tfixed label: \"Applied\", \"NotApplied\"\tfree text\tlets more leave"
    "identifier_widened|scripts/QxWaymarkCoreObservers.lua|                                     lacksPrefix = \"qx.\", noParameter = true },|                                     noParameter = true },|new|1|QxWaymark\tevent ‹the current module, without the host's prefix› · User Command\tvalue\tidentifier (asReceived, lacksPrefix \"qx.\", noParameter)\tidentifier (asReceived, noParameter)\tlets more leave"
    "report_removed|scripts/trackers/QxWaymarkImport.lua|        { event = { CATEGORY, \"DestinationView\" }, value = K.asReceived(\"the destination view chosen\"),\n          about = \"a destination view of the import dialog\" },\n||new|0|QxWaymarkImport\tevent Import · DestinationView\treport\tevent, its value free text (asReceived)\t(none)\t-"
    "label_removed|scripts/trackers/QxWaymarkImport.lua|K.label { \"No-Reason:InAutoImport\", \"Yes-Reason:NotInAutoImport\" }|K.label { \"Yes-Reason:NotInAutoImport\" }|new|0|QxWaymarkImport\tgroup Import · FileHandling · FileHandlingParams\tkey AllImportParamsRecorded\tfixed label: \"No-Reason:InAutoImport\", \"Yes-Reason:NotInAutoImport\"\tfixed label: \"Yes-Reason:NotInAutoImport\"\t-"
    "no_definitions|scripts/trackers/QxWaymarkTracker.lua|function Tracker.declarations()|function Tracker.formerDeclarations()|old|1|everything added: the toolkit ${VARIANTS}/no_definitions/Waymark.dll holds no definitions (a build from before they existed)...")
