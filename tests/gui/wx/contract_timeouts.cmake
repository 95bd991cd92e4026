# Filling every field to its limit lays out texts of 16382 characters; on a
# busy machine that takes longer than the presets' 30 s.
set_tests_properties("Wx.FieldsTakeTheirLimitAndRefuseOneUnitMore<(anonymous namespace)::WxTextEditTraits>"
  PROPERTIES TIMEOUT 120)
