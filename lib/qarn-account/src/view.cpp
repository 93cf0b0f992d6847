#include "qarn_account/view.hpp"

#include <nlohmann/json.hpp>

#include "json_out.hpp"

namespace qarn_account::view {

AccountView of(const qarn_core::account::AccountState& state) {
  AccountView view;
  view.signed_in = state.session.has_value();
  if (state.session && !state.session->email.empty()) view.email = state.session->email;
  view.onboarding_done = state.onboarding_done;
  return view;
}

nlohmann::ordered_json as_json(const AccountView& view) {
  return {{"signedIn", view.signed_in},
          {"email", view.email ? nlohmann::ordered_json(*view.email) : nlohmann::ordered_json(nullptr)},
          {"onboardingDone", view.onboarding_done}};
}

std::string to_json(const AccountView& view) { return json_out::dump(as_json(view)); }

}  // namespace qarn_account::view
