-- Text helpers of the host.
local M = {}

-- The pieces of text between occurrences of separator (plain text, not a
-- pattern), in order; empty pieces are kept ("a::b" gives "a", "", "b").
-- The empty text has no pieces. An empty separator leaves the text whole.
function M.split(text, separator)
    local pieces = {}
    if text == "" then return pieces end
    if separator == "" then return { text } end
    local start = 1
    while true do
        local from, to = string.find(text, separator, start, true)
        if not from then break end
        pieces[#pieces + 1] = string.sub(text, start, from - 1)
        start = to + 1
    end
    pieces[#pieces + 1] = string.sub(text, start)
    return pieces
end

return M
