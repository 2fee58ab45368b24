(function () {
  try {
    if (window.solana && window.solana.isTrustEmbeddedSolana === true) return;
  } catch (e) {}
  var selected = 