host.start()                                    -- load the toolkit, as the application does at its start
host.switchModule("print")                      -- the user goes from the library to Print
host.notify("PrintModule", "PrintJob", "PrintToPrinter")  -- and prints
host.stop()                                     -- the application quits
for _, r in ipairs(host.journal()) do if r.fn == "UTLogEvent" then print(r.category, r.action, r.value) end end
