-- Prompting the user. A prompt runs when the host is idle and no prompt
-- blackout is in force; a blackout lasts from addPromptBlackout until
-- removePromptBlackout is given the token it returned.
local runtime = ...

local lastToken = 0

local M = {}

-- The number is the caller's ordering hint; this host shows prompts in the
-- order they were asked for.
function M.whenAllowedToPromptUser(prompt, _)
    if type(prompt) ~= "function" then error("QxApplication.whenAllowedToPromptUser needs a function", 2) end
    runtime.prompt(prompt)
end

function M.addPromptBlackout()
    lastToken = lastToken + 1
    runtime.blackouts[lastToken] = true
    return lastToken
end

-- A token that is not in force (or none) changes nothing.
function M.removePromptBlackout(token)
    if token ~= nil then runtime.blackouts[token] = nil end
end

return M
