# Checks the built engine library (LIBRARY) with nm (NM): every engine library is linked
# into it, and its dynamic symbol table offers no C++ symbols (mangled "_Z..." names of
# the engine, Boost or the standard library), only the C API's "tlv_" functions.

function(nm_listing result)
  execute_process(COMMAND ${NM} ${ARGN} ${LIBRARY}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm ${ARGN} ${LIBRARY} failed: ${errors}")
  endif()
  set(${result} "${listing}" PARENT_SCOPE)
endfunction()

# Something of each engine library, found in the full symbol table.
nm_listing(all_symbols --defined-only --demangle)
foreach(part IN ITEMS
    "tlv::utils::TaskProcessor::"              # tlv_common
    "tlv::netio::HttpHelpers::"                # tlv_netio
    "tlv::netio::DtlsSrtpTransport::"          # tlv_mediapath
    "tlv::media::CongestionControl::"          # tlv_ratecontrol
    "tlv::comm::MediaEvent::"                  # tlv_proto
    "tlv::logic::userEventToJson("             # tlv_scope_records
    "tlv::comm::fromProto(")                   # tlv_comm
  string(FIND "${all_symbols}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not hold ${part}")
  endif()
endforeach()

# Exported names are mangled, without blanks: the last word of each "<address> <type> <name>" line.
nm_listing(exported -D --defined-only)
string(REGEX MATCHALL "[^ \n]+\n" names "${exported}")
list(TRANSFORM names STRIP)
list(FILTER names EXCLUDE REGEX "^tlv_")
if(names)
  list(LENGTH names count)
  list(SUBLIST names 0 20 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${LIBRARY} exports ${count} symbols outside the C API, among them:\n  ${shown}")
endif()
