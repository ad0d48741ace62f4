# Checks the built engine library (LIBRARY) with nm (NM): every engine library is linked
# into it, and its dynamic symbol table offers exactly the C API declared in HEADER and the
# plug-in ENTRY_POINTS: no C++ symbols (mangled "_Z..." names of the engine, Boost or the
# standard library), and none of those functions missing.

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
    "tlv::comm::fromProto("                    # tlv_comm
    "zeb::n_api::TLVServiceDelegate::")        # tlv_native_api
  string(FIND "${all_symbols}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not hold ${part}")
  endif()
endforeach()

# Exported names are mangled, without blanks: the last word of each "<address> <type> <name>" line.
nm_listing(exported -D --defined-only)
string(REGEX MATCHALL "[^ \n]+\n" names "${exported}")
list(TRANSFORM names STRIP)
list(SORT names)

# The functions the header declares: "TLV_API <type> tlv_<name>(".
file(READ ${HEADER} header)
string(REGEX MATCHALL "TLV_API[^(;]* (tlv_[a-z_0-9]+)\\(" declarations "${header}")
list(TRANSFORM declarations REPLACE ".* (tlv_[a-z_0-9]+)\\($" "\\1")
list(APPEND declarations ${ENTRY_POINTS})
list(SORT declarations)

if(NOT names STREQUAL declarations)
  set(extra ${names})
  list(REMOVE_ITEM extra ${declarations})
  set(missing ${declarations})
  list(REMOVE_ITEM missing ${names})
  list(LENGTH extra extra_count)
  list(SUBLIST extra 0 20 extra_shown)
  list(JOIN extra_shown "\n  " extra_shown)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${LIBRARY} does not export exactly the C API of ${HEADER} and the plug-in entry points.\n"
    "${extra_count} exported beyond it, among them:\n  ${extra_shown}\nDeclared but not exported:\n  ${missing}")
endif()
list(LENGTH names count)
message(STATUS "${LIBRARY} exports the ${count} functions of the C API and the plug-in interface")
