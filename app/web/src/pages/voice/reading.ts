// The text the owner reads aloud: plain everyday sentences with a wide mix of
// sounds, long enough for a minute at an easy pace.
export const READING: readonly string[] = [
  'Good morning. I am reading this so that Orvek learns how my voice sounds. Over the next minute I will speak at my usual pace, the way I do in meetings.',
  'Yesterday we looked at the plans for the next quarter: the new office on the second floor, the budget for travel, and who takes care of the customers in the north. We agreed to meet again on Thursday afternoon.',
  'Please remember to send the report before Friday and to book a quiet room for the review. The quick brown fox jumps over the lazy dog, while five boxing wizards jump quickly beside the window.',
  'When the weather is bright and clear, I like to walk to work along the river. Thank you for listening, and have a pleasant day.',
];
