# The printer application: started on loopback with virtual printers behind
# its queues, driven with ipptool and through a private cupsd queue. Exits
# 77 (skipped) where the application is not built or a tool is missing.
if(TARGET zekora-printer-app)
    zekora_add_program_test(test_printer_app printer_app/test_printer_app.py)
    set_tests_properties(test_printer_app PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
