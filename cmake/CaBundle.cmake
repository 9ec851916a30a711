# The public root certificates the launcher trusts, taken from ca-certificates at build time
# and compiled in as text: downloads never depend on the machine's own certificate store.
set(QV_CA_BUNDLE_FILE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
    "PEM bundle of public root certificates compiled into the launcher")
if(NOT EXISTS ${QV_CA_BUNDLE_FILE})
  message(FATAL_ERROR "No certificate bundle at ${QV_CA_BUNDLE_FILE} (install ca-certificates)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_CA_BUNDLE_FILE})

# Pieces of at most 16000 characters, so that no single literal grows past what compilers
# must accept; they are joined once at run time.
file(READ ${QV_CA_BUNDLE_FILE} qv_pem)
string(LENGTH "${qv_pem}" qv_pem_length)
set(QV_CA_BUNDLE_PIECES "")
set(qv_offset 0)
while(qv_offset LESS qv_pem_length)
  string(SUBSTRING "${qv_pem}" ${qv_offset} 16000 qv_piece)
  string(APPEND QV_CA_BUNDLE_PIECES "    R\"qvpem(${qv_piece})qvpem\",\n")
  math(EXPR qv_offset "${qv_offset} + 16000")
endwhile()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ca_bundle.cpp.in ${QV_GENERATED_DIR}/ca_bundle.cpp @ONLY)
