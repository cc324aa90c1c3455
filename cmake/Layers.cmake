# The layers of src/: for each folder, the other folders its files may include ("wx" stands for the
# wxWidgets headers). Lower floors first; no arrow runs back up. The wx-free core is every folder
# without "wx". cmake/CheckLayers.cmake holds every #include of src/ against this table.
set(ALBUMORA_LAYERS
  "text:"
  "net:text"
  "core:net text"
  "download:core net text"
  "sites:download core net text"
  "controller:sites download core text"
  "startup:core net text"
  "browsercookies:"
  "browser:sites core net text"
  "cli:browser browsercookies controller sites core net text"
  "grid:core net text wx"
  "controls:text wx"
  "shell:controller startup browser sites grid controls browsercookies core net text wx")
