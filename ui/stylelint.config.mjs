// The page runs in Qt WebEngine 6.4, whose Chromium is version 102: the
// engine drops a whole declaration it can't parse, so every feature of the
// stylesheets must be one that version has. Text clipped to a gradient is
// the one partial feature allowed: its prefixed form works there.
export default {
  plugins: ['stylelint-browser-compat'],
  rules: {
    'plugin/browser-compat': [
      true,
      {
        browserslist: ['Chrome 102'],
        allow: { prefix: true, flagged: false, partialImplementation: false, features: ['properties.background-clip.text'] },
      },
    ],
  },
};
