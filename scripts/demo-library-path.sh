# Sourced by the scripts that run the demo programs.
# demo_library_path BUILD_DIR PROGRAM: the LD_LIBRARY_PATH PROGRAM runs with,
# the simulated device layer of the generation its runtime was built against
# (inversecdf_host: the older one) and libnormquant.
demo_library_path() {
  local device_layer=orvaneos-sim
  [ "$2" = inversecdf_host ] && device_layer=orvaneos-sim-older
  echo "$1/lib/$device_layer:$1/apps"
}
