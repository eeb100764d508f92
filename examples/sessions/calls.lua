-- Every call of the session API once, each with what it gives.
host.configure { language = "de", touchScreen = true }        -- before the start: the host's answers
print(host.prefix)                                             --> com.corvane.oakmere.
print(#host.configureKeys() > 0, host.configureKeys()[1].name) --> true  automated
host.start()                                                   -- the toolkit loads and subscribes
print(#host.subscriptions() > 0)                               --> true
host.switchModule("develop")                                   -- the user opens Develop
host.notify("PrintModule", "PrintJob", "PrintToPrinter")       -- a notification of the host
host.advance(300)                                              -- five minutes pass; the memory report is due
print(host.now())                                              --> 300
host.drain()                                                   -- runs ready work now (every call does)
local records, skipped = host.journal()                        -- what was written so far
print(records[1].lib, records[1].fn, #skipped)                 --> CorvanePIP  load  0
print(#host.errors())                                          --> 0: no script error was caught
local history = host.subscriptionHistory()                     -- every subscription, with its count
print(history[1].namespace ~= nil, history[1].notified >= 0)   --> true  true
host.stop()                                                    -- the toolkit shuts down
