-- The sample catalog that `waymark-host catalog` writes, checked with the
-- sqlite3 tool, and a session that reads such a file through --catalog:
-- what the toolkit reports must agree with what the file holds.

local function shellQuote(text)
    return "'" .. string.gsub(text, "'", "'\\''") .. "'"
end

-- What the command printed, standard error included.
local function capture(command)
    local pipe = assert(io.popen("{ " .. command .. "; } 2>&1"))
    local output = pipe:read("*a")
    pipe:close()
    return output
end

-- Lua 5.1's pipes give no exit status: the shell says it.
local function succeeds(command)
    return capture(command .. " && echo SUCCEEDED"):match("SUCCEEDED%s*$") ~= nil
end

-- This host's executable: the parent of the shell that popen starts.
local HOST = capture("readlink /proc/$PPID/exe"):gsub("%s+$", "")

local function workFile(name)
    return (os.getenv(test.names.testRootVariable) or ".") .. "/" .. name
end

local function generate(images, name)
    local file = workFile(name)
    local command = string.format("%s catalog --images %d --out %s", shellQuote(HOST), images, shellQuote(file))
    test.truthy(succeeds(command), command)
    return file
end

local function sql(file, statement)
    return (capture("sqlite3 -batch " .. shellQuote(file) .. " " .. shellQuote(statement)):gsub("%s+$", ""))
end

local function number(file, statement)
    local value = tonumber(sql(file, statement))
    test.truthy(value, statement)
    return value
end

test.case("the same number of images gives the same catalog", function()
    local a, b, c = generate(600, "a.sqlite"), generate(600, "b.sqlite"), generate(700, "c.sqlite")
    local dumpA = capture("sqlite3 " .. shellQuote(a) .. " .dump")
    test.truthy(#dumpA > 10000, "a catalog was written")
    test.truthy(dumpA == capture("sqlite3 " .. shellQuote(b) .. " .dump"), "identical catalogs")
    test.truthy(dumpA ~= capture("sqlite3 " .. shellQuote(c) .. " .dump"), "another count, another catalog")
end)

-- What a real catalog mixes: all of it must be there for the reports to
-- show their cases.
local MIX = {
    { "images", "SELECT COUNT(*) FROM Corvane_images", function(n) return n == 3000 end },
    { "one metadata row per image", "SELECT COUNT(DISTINCT image) FROM QxHarvestedExifMetadata "
        .. "WHERE image IN (SELECT id_local FROM Corvane_images)", function(n) return n == 3000 end },
    { "file formats", "SELECT COUNT(DISTINCT fileFormat) FROM Corvane_images WHERE fileFormat IN "
        .. "('RAW', 'DNG', 'JPG', 'TIFF', 'HEIC', 'PSD', 'VIDEO', 'PNG')", function(n) return n == 8 end },
    { "camera bodies", "SELECT COUNT(*) FROM QxInternedExifCameraModel", function(n) return n >= 8 end },
    { "images without a camera model", "SELECT COUNT(*) FROM QxHarvestedExifMetadata WHERE cameraModelRef IS NULL",
      function(n) return n > 0 end },
    { "images of a camera without a lens", "SELECT COUNT(*) FROM QxHarvestedExifMetadata "
        .. "WHERE cameraModelRef IS NOT NULL AND lensRef IS NULL", function(n) return n > 0 end },
    { "lens references without a name row", "SELECT COUNT(*) FROM QxHarvestedExifMetadata WHERE lensRef IS NOT NULL "
        .. "AND lensRef NOT IN (SELECT id_local FROM QxInternedExifLens)", function(n) return n > 0 end },
    { "ordinary collections, the quick collection among them", "SELECT COUNT(*) FROM QxLibraryCollection "
        .. "WHERE creationId = 'com.corvane.oakmere.library.collection'", function(n) return n >= 10 end },
    { "smart collections", "SELECT COUNT(*) FROM QxLibraryCollection "
        .. "WHERE creationId = 'com.corvane.oakmere.library.smart_collection'", function(n) return n > 0 end },
    { "collection sets", "SELECT COUNT(*) FROM QxLibraryCollection "
        .. "WHERE creationId = 'com.corvane.oakmere.library.group'", function(n) return n > 0 end },
    { "nesting of three levels or more", "SELECT MAX(LENGTH(genealogy) - LENGTH(REPLACE(genealogy, '/', ''))) "
        .. "FROM QxLibraryCollection", function(n) return n >= 3 end },
    { "genealogies that extend their parent's by one level", "SELECT COUNT(*) FROM QxLibraryCollection c "
        .. "JOIN QxLibraryCollection p ON c.parent = p.id_local WHERE c.genealogy != p.genealogy || '/' || c.id_local",
      function(n) return n == 0 end },
    { "images in collections", "SELECT COUNT(*) FROM QxLibraryCollectionImage", function(n) return n > 0 end },
}

test.case("the sample catalog holds a realistic mix", function()
    local file = generate(3000, "mix.sqlite")
    for _, c in ipairs(MIX) do
        local n = number(file, c[2])
        test.truthy(c[3](n), c[1] .. ": " .. n)
    end
end)

-- The camera statistics run one statement per camera and lens pair: each
-- must find its images through the index, not by scanning, and answer from
-- the indexes alone, without reading the rows of either table.
test.case("the per-pair statements use the camera and lens index", function()
    local file = generate(500, "plan.sqlite")
    for _, lens in ipairs { "=7", " IS NULL" } do
        local plan = sql(file, "EXPLAIN QUERY PLAN SELECT Corvane_images.fileFormat AS imgFormat, "
            .. "COUNT(Corvane_images.id_local) AS imgCount FROM Corvane_images WHERE Corvane_images.id_local IN "
            .. "(SELECT image  FROM QxHarvestedExifMetadata  WHERE  QxHarvestedExifMetadata.cameraModelRef=3  AND  "
            .. "QxHarvestedExifMetadata.lensRef" .. lens .. ") GROUP BY Corvane_images.fileFormat")
        test.contains(plan, "index_QxHarvestedExifMetadata_cameraModelRef_lensRef")
        test.contains(plan, "QxHarvestedExifMetadata USING COVERING INDEX")
        test.contains(plan, "Corvane_images USING COVERING INDEX")
    end
end)

test.case("a catalog that cannot be written leaves nothing behind and says why", function()
    local file = workFile("missing-directory/catalog.sqlite")
    local output = capture(string.format("%s catalog --images 10 --out %s; echo status=$?", shellQuote(HOST),
        shellQuote(file)))
    test.contains(output, "waymark-host: cannot write the catalog " .. file .. ": No such file or directory")
    test.truthy(not output:find("status=0", 1, true), output)
    test.truthy(not output:find("\r", 1, true), "no progress bar off a terminal")
end)

---------------------------------------------------------------------------
-- A session on a catalog file
---------------------------------------------------------------------------
local SESSION = [[
host.start()
import("QxWaymark").recordCameraDetails()
host.advance(0)
host.stop()
]]

-- Runs SESSION on the catalog file; returns the journal's data-group values
-- by key, in order, and its error messages.
local function runSession(catalog)
    local session, journal = workFile("session.lua"), workFile("session-journal.jsonl")
    local f = assert(io.open(session, "w"))
    f:write(SESSION)
    f:close()
    local command = string.format("%s run %s --catalog %s --journal %s", shellQuote(HOST), shellQuote(session),
        shellQuote(catalog), shellQuote(journal))
    local output = capture(command)
    local values, errors = {}, {}
    for line in io.lines(journal) do
        local key, value = line:match('"key":"([^"]*)"'), line:match('"value":"([^"]*)"')
        if line:find('"fn":"UTAddToGroup"', 1, true) and key then
            values[key] = values[key] or {}
            table.insert(values[key], value)
        elseif line:find('"fn":"error"', 1, true) then
            errors[#errors + 1] = line
        end
    end
    return values, errors, output
end

local function md5(file)
    return capture("md5sum " .. shellQuote(file)):match("^%x+")
end

test.case("a session on a catalog file reports what the file holds and leaves it unchanged", function()
    local file = generate(2500, "session.sqlite")
    local before = md5(file)
    local values, errors, output = runSession(file)
    test.eq(errors, {}, output)
    test.eq(md5(file), before)

    local collections = number(file, "SELECT COUNT(*) FROM QxLibraryCollection "
        .. "WHERE creationId = 'com.corvane.oakmere.library.collection'")
    test.eq(values.Count, { tostring(collections - 1) })

    -- One group per camera, lens reference and format; the images of every
    -- known camera model counted once.
    local combinations = number(file, "SELECT COUNT(*) FROM (SELECT 1 FROM QxHarvestedExifMetadata e "
        .. "JOIN QxInternedExifCameraModel m ON e.cameraModelRef = m.id_local "
        .. "JOIN Corvane_images i ON i.id_local = e.image GROUP BY e.cameraModelRef, e.lensRef, i.fileFormat)")
    local withCamera = number(file, "SELECT COUNT(*) FROM QxHarvestedExifMetadata e "
        .. "JOIN QxInternedExifCameraModel m ON e.cameraModelRef = m.id_local")
    test.eq(#values.Images, combinations)
    local total = 0
    for _, n in ipairs(values.Images) do total = total + tonumber(n) end
    test.eq(total, withCamera)
end)

