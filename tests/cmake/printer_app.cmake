# The printer application: started on loopback with virtual printers behind
# its queues, driven with ipptool and through a private cupsd queue. Exits
# 77 (skipped) where the application is not built or a tool is missing.
#
# PAPPL 1.3.1 can start one job on two threads (two callers of its job
# check pass its "already processing" test before the first thread sets
# it); the job queue's claim prints each job once and one job at a time on
# the wire whatever PAPPL does. The five rounds of five clients sending
# twenty jobs each, and ipptool's conformance files, are left out of the
# sanitizer builds for their time.
#
# The five rounds of clients, the shutdown (which waits PAPPL's 60 s) and
# ipptool's conformance files run as tests of their own, beside the rest.
if(TARGET zekora-printer-app)
    zekora_add_program_test(test_printer_app printer_app/test_printer_app.py)
    set_tests_properties(test_printer_app PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
    set_property(TEST test_printer_app APPEND PROPERTY ENVIRONMENT "ZEKORA_PA_SKIP=many_clients,shutdown,conformance")
    zekora_add_program_test(test_printer_app_shutdown printer_app/test_printer_app.py)
    set_tests_properties(test_printer_app_shutdown PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
    set_property(TEST test_printer_app_shutdown APPEND PROPERTY ENVIRONMENT "ZEKORA_PA_ONLY=shutdown")
    # Access rules, request bounds, devices and control sockets, with the
    # server running as nobody with the unit's groups (needs root).
    zekora_add_program_test(test_printer_app_access printer_app/test_printer_app_access.py)
    set_tests_properties(test_printer_app_access PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
    if(NOT ZEKORA_SANITIZE)
        zekora_add_program_test(test_printer_app_clients printer_app/test_printer_app.py)
        set_tests_properties(test_printer_app_clients PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
        set_property(TEST test_printer_app_clients APPEND PROPERTY ENVIRONMENT "ZEKORA_PA_ONLY=many_clients")
        # ipptool's IPP/1.1, IPP/2.0 and IPP Everywhere files on each kind
        # of driver (the answers they check are PAPPL's and the drivers',
        # alike in every build; the sanitizer builds run the same paths in
        # the tests above).
        zekora_add_program_test(test_printer_app_conformance printer_app/test_printer_app.py)
        set_tests_properties(test_printer_app_conformance PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
        set_property(TEST test_printer_app_conformance APPEND PROPERTY ENVIRONMENT "ZEKORA_PA_ONLY=conformance")
    endif()
endif()
