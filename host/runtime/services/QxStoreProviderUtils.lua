-- Names the catalog's store uses; the catalog identifier is kept among the
-- catalog's variables under kCatalogIDVariableName.
return {
    kCatalogIDVariableName = "Corvane_catalogUUID",
}
